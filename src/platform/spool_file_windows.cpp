/*
 * Implements SpoolFile on Windows over a handle created through createWithUniqueName. Appends and
 * reads carry their own 64-bit offsets into each call through an OVERLAPPED structure, so writing
 * never moves the read position.
 */
#include <windows.h>

#include <string>

#include "platform/owner_only_windows.h"
#include "platform/spool_file.h"
#include "platform/wide_text_windows.h"

namespace {

// Position-independent reads and writes, as pread and pwrite.
OVERLAPPED at(unsigned long long offset) {
  // The offset is split into 32-bit halves; e.g. 5 GiB (0x140000000) gives Offset 0x40000000 and
  // OffsetHigh 1.
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

class WindowsSpoolFile : public SpoolFile {
 public:
  explicit WindowsSpoolFile(HANDLE h) : h_(h) {}
  ~WindowsSpoolFile() override { CloseHandle(h_); }

  Status append(std::string_view data) override {
    while (!data.empty()) {
      // Each call writes at most 1 GiB because the length is a DWORD, so a 3 GiB view takes three
      // passes. A write of zero bytes is an error, so the loop always ends.
      DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
      DWORD n = 0;
      OVERLAPPED where = at(writeAt_);
      if (!WriteFile(h_, data.data(), chunk, &n, &where) || n == 0) {
        return Error("write spool file: " + systemErrorText(GetLastError()));
      }
      writeAt_ += n;
      data.remove_prefix(n);
    }
    return OkStatus();
  }

  long long read(char* buffer, size_t size) override {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD n = 0;
    OVERLAPPED where = at(readAt_);
    if (!ReadFile(h_, buffer, chunk, &n, &where)) {
      // At the end of the file, ReadFile with an offset fails with ERROR_HANDLE_EOF, which becomes
      // 0 as on POSIX; any other failure is -1.
      return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    readAt_ += n;
    return n;
  }

 private:
  HANDLE h_;
  unsigned long long writeAt_ = 0, readAt_ = 0;
};

}  // namespace

Result<std::unique_ptr<SpoolFile>> SpoolFile::Create() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return Error("create spool file: " + ec.message());
  Result<OwnerOnly> ownerOnly = OwnerOnly::forCurrentUser();
  if (!ownerOnly.ok()) return ownerOnly.error().prefixed("create spool file: ");
  // Nobody else may open it while it lives (no sharing), and the system deletes
  // it when the handle closes, however the process ends.
  HANDLE h = INVALID_HANDLE_VALUE;
  Result<std::filesystem::path> made =
      createWithUniqueName(dir, "kestova-spool-", [&](const std::filesystem::path& candidate) {
        // The captured h keeps the handle of the candidate that was created. The lambda answers 0
        // on success and the system error code otherwise, and createWithUniqueName receives that
        // code.
        h = CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                        ownerOnly.value().attributes(), CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        return h == INVALID_HANDLE_VALUE ? GetLastError() : DWORD{0};
      });
  if (!made.ok()) return made.error().prefixed("create spool file: ");
  return std::unique_ptr<SpoolFile>(new WindowsSpoolFile(h));
}
