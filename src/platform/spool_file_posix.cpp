/*
 * Implements SpoolFile on POSIX over a temporary file made by Create, written by appending and
 * then read back from the start. Appends and reads keep separate offsets and use pwrite and pread,
 * so the two never disturb each other. The descriptor closes with the object.
 */
#include "platform/spool_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class PosixSpoolFile : public SpoolFile {
 public:
  explicit PosixSpoolFile(int fd) : fd_(fd) {}
  ~PosixSpoolFile() override { ::close(fd_); }

  // Loops because pwrite may write fewer bytes than asked. An interrupted call is retried, and a
  // zero-byte write counts as a failure so the loop cannot spin.
  Status append(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::pwrite(fd_, data.data(), data.size(), writeAt_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Error(std::string("write spool file: ") + std::strerror(errno));
      writeAt_ += n;
      data.remove_prefix(size_t(n));
    }
    return OkStatus();
  }

  // Answers the bytes read, 0 at the end of the data, or a negative count on error. Only a
  // positive count moves the read offset.
  long long read(char* buffer, size_t size) override {
    ssize_t n;
    do {
      n = ::pread(fd_, buffer, size, readAt_);
    } while (n < 0 && errno == EINTR);
    if (n > 0) readAt_ += n;
    return n;
  }

 private:
  int fd_;
  off_t writeAt_ = 0, readAt_ = 0;
};

std::string tempFolder() {
  const char* dir = std::getenv("TMPDIR");
  // Only an absolute TMPDIR is used; an unset, empty or relative value gives /tmp.
  return dir != nullptr && dir[0] == '/' ? dir : "/tmp";
}

}  // namespace

Result<std::unique_ptr<SpoolFile>> SpoolFile::Create() {
  std::string dir = tempFolder();
  // An unnamed file where the file system has them; otherwise a named one that
  // is unlinked at once.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string path = dir + "/kestova-spool-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(path.c_str());
  }
  if (fd < 0) return Error("create spool file: " + std::string(std::strerror(errno)));
  return std::unique_ptr<SpoolFile>(new PosixSpoolFile(fd));
}
