#include "util/private_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "util/token.h"

namespace {

Error systemError(const std::string& op, const std::filesystem::path& path, int err) {
  return Error(op + " " + path.string() + ": " + std::strerror(err));
}

Error fileError(const std::string& op, const std::filesystem::path& path, const Error& cause) {
  return cause.prefixed(op + " " + path.string() + ": ");
}

// Writes, flushes to disk and closes; the first failure is the one reported.
Status writeAndClose(File& file, const std::string& content) {
  Status written = file.writeAll(content);
  Status synced = written.ok() ? file.sync() : written;
  Status closed = file.close();
  return synced.ok() ? closed : synced;
}

Status writeFileAtomic(const std::filesystem::path& path, const std::string& content,
                       File::Mode mode) {
  std::filesystem::path temp = path;
  temp += ".tmp-" + newToken().substr(0, 12);
  Result<File> file = File::open(temp, mode);
  if (!file.ok()) return fileError("open", temp, file.error());
  Status written = writeAndClose(file.value(), content);
  if (!written.ok()) {
    (void)removeFile(temp);
    return fileError("write", temp, written.error());
  }
  Status replaced = replaceFile(temp, path);
  if (!replaced.ok()) {
    (void)removeFile(temp);
    return fileError("rename", path, replaced.error());
  }
  return OkStatus();
}

}  // namespace

Status writePrivateFileAtomic(const std::filesystem::path& path, const std::string& content) {
  return writeFileAtomic(path, content, File::Mode::CreateNewPrivate);
}

Status writeSharedFileAtomic(const std::filesystem::path& path, const std::string& content) {
  return writeFileAtomic(path, content, File::Mode::CreateNewShared);
}

Result<FileRead> readWholeFile(const std::filesystem::path& path) {
  FileRead out;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int err = errno;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) {
      out.missing = true;
      return out;
    }
    return systemError("open", path, err);
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return systemError("read", path, errno);
  out.content = buffer.str();
  return out;
}
