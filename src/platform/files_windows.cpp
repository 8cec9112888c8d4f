#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/files.h"
#include "platform/owner_only_windows.h"
#include "platform/wide_text_windows.h"

namespace {

Error lastError() {
  return Error(systemErrorText(GetLastError()));
}

HANDLE asHandle(intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

// 100-nanosecond ticks since 1601 to whole seconds since 1970.
std::chrono::system_clock::time_point fromFileTime(const FILETIME& ft) {
  ULARGE_INTEGER ticks;
  ticks.LowPart = ft.dwLowDateTime;
  ticks.HighPart = ft.dwHighDateTime;
  constexpr unsigned long long kEpochDifference = 116444736000000000ULL;
  long long seconds = static_cast<long long>((ticks.QuadPart - kEpochDifference) / 10000000ULL);
  return std::chrono::system_clock::from_time_t(static_cast<std::time_t>(seconds));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

Result<FileInfo> fileInfo(const std::filesystem::path& path, bool followLinks) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  BY_HANDLE_FILE_INFORMATION data{};
  bool read = GetFileInformationByHandle(h, &data);
  DWORD kind = GetFileType(h);
  CloseHandle(h);
  if (!read) return lastError();
  bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !followLinks;
  FileInfo info;
  info.isDirectory = !link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.isRegular = !link && !info.isDirectory && kind == FILE_TYPE_DISK;
  info.size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.modified = fromFileTime(data.ftLastWriteTime);
  return info;
}

Result<File> File::open(const std::filesystem::path& path, Mode mode) {
  if (mode == Mode::ReadNoLinks) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    BY_HANDLE_FILE_INFORMATION data{};
    if (!GetFileInformationByHandle(h, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      CloseHandle(h);
      return Error(systemErrorText(ERROR_CANT_ACCESS_FILE));
    }
    return File(reinterpret_cast<intptr_t>(h));
  }
  if (mode == Mode::CreateNewShared) {
    // The folder's own access list applies, as for any file the user makes there.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    return File(reinterpret_cast<intptr_t>(h));
  }
  Result<OwnerOnly> ownerOnly = OwnerOnly::forCurrentUser();
  if (!ownerOnly.ok()) return ownerOnly.error();
  DWORD disposition = mode == Mode::CreateNewPrivate ? CREATE_NEW : CREATE_ALWAYS;
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  ownerOnly.value().attributes(), disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  return File(reinterpret_cast<intptr_t>(h));
}

File::File(File&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(asHandle(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
}

Result<size_t> File::read(char* buffer, size_t size) {
  DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD n = 0;
  if (!ReadFile(asHandle(handle_), buffer, chunk, &n, nullptr)) return lastError();
  return static_cast<size_t>(n);
}

Status File::writeAll(std::string_view data) {
  size_t written = 0;
  while (written < data.size()) {
    size_t left = data.size() - written;
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!WriteFile(asHandle(handle_), data.data() + written, chunk, &n, nullptr)) {
      return lastError();
    }
    written += n;
  }
  return OkStatus();
}

Status File::sync() {
  if (!FlushFileBuffers(asHandle(handle_))) return lastError();
  return OkStatus();
}

Status File::close() {
  bool closed = CloseHandle(asHandle(handle_));
  handle_ = -1;
  if (!closed) return lastError();
  return OkStatus();
}

Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return lastError();
  }
  return OkStatus();
}

Status removeFile(const std::filesystem::path& path) {
  if (!DeleteFileW(path.c_str())) {
    DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
      return Error(systemErrorText(err));
    }
  }
  return OkStatus();
}

std::FILE* openPrivateAppend(const std::filesystem::path& path) {
  Result<OwnerOnly> ownerOnly = OwnerOnly::forCurrentUser();
  if (!ownerOnly.ok()) return nullptr;
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, kShareAll, ownerOnly.value().attributes(),
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "ab");
  if (f == nullptr) _close(fd);
  return f;
}
