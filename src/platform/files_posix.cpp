#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace {

Error systemError(int err) {
  return Error(std::strerror(err));
}

int openFlags(File::Mode mode) {
  switch (mode) {
    case File::Mode::ReadNoLinks:
      return O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
    case File::Mode::CreateNewPrivate:
    case File::Mode::CreateNewShared:
      return O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    case File::Mode::TruncatePrivate:
      return O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  }
  return O_RDONLY | O_CLOEXEC;
}

}  // namespace

Result<FileInfo> fileInfo(const std::filesystem::path& path, bool followLinks) {
  struct stat st {};
  int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return systemError(errno);
  FileInfo info;
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.size = static_cast<int64_t>(st.st_size);
  info.modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
  return info;
}

Result<File> File::open(const std::filesystem::path& path, Mode mode) {
  bool shared = mode == Mode::CreateNewShared;
  int fd = ::open(path.c_str(), openFlags(mode), shared ? 0644 : 0600);
  if (fd < 0) return systemError(errno);
  // The umask may have taken the read bits the others are meant to have.
  if (shared && ::fchmod(fd, 0644) != 0) {
    int err = errno;
    ::close(fd);
    return systemError(err);
  }
  return File(fd);
}

File::File(File&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<size_t> File::read(char* buffer, size_t size) {
  while (true) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return systemError(errno);
  }
}

Status File::writeAll(std::string_view data) {
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(static_cast<int>(handle_), data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError(errno);
    written += static_cast<size_t>(n);
  }
  return OkStatus();
}

Status File::sync() {
  if (::fsync(static_cast<int>(handle_)) != 0) return systemError(errno);
  return OkStatus();
}

Status File::close() {
  int rc = ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (rc != 0) return systemError(errno);
  return OkStatus();
}

Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return systemError(errno);
  return OkStatus();
}

Status removeFile(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return systemError(errno);
  return OkStatus();
}

std::FILE* openPrivateAppend(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "a");
  if (f == nullptr) ::close(fd);
  return f;
}
