/*
 * Copies one file into a newly created one in 1 MiB chunks and records the outcome of each step in
 * a PrivateCopy instead of returning a single error. The source is opened first and the target
 * second; a failure at either returns at once, before any bytes move. A failed copy still lets the
 * target be closed, so both errors can be reported.
 */
#include "storage/private_copy.h"

#include <vector>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

std::string osError(const std::string& op, const fs::path& path, const Error& cause) {
  return op + " " + path.string() + ": " + cause.message();
}

// The first failure's text, or "".
std::string copyAll(File& in, File& out, const fs::path& from, const fs::path& to,
                    int64_t& copied) {
  std::vector<char> buf(1 << 20);
  while (true) {
    Result<size_t> n = in.read(buf.data(), buf.size());
    if (!n.ok()) return osError("read", from, n.error());
    if (n.value() == 0) return "";
    Status written = out.writeAll(std::string_view(buf.data(), n.value()));
    if (!written.ok()) return osError("write", to, written.error());
    // Only chunks written in full are counted, so callers can compare copied with the size they
    // expect.
    copied += static_cast<int64_t>(n.value());
  }
}

}  // namespace

PrivateCopy copyToNewPrivateFile(const fs::path& from, const fs::path& to) {
  PrivateCopy result;
  Result<File> in = File::open(from, File::Mode::ReadNoLinks);
  if (!in.ok()) {
    result.openError = osError("open", from, in.error());
    return result;
  }
  Result<File> out = File::open(to, File::Mode::CreateNewPrivate);
  if (!out.ok()) {
    result.createError = osError("open", to, out.error());
    return result;
  }
  result.copyError = copyAll(in.value(), out.value(), from, to, result.copied);
  // Close runs even after a copy error, so copyError and closeError can both be set.
  Status closed = out.value().close();
  if (!closed.ok()) result.closeError = osError("close", to, closed.error());
  return result;
}
