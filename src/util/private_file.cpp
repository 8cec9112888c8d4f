#include "util/private_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "util/token.h"

namespace {

Error systemError(const std::string& op, const std::filesystem::path& path, int err) {
  return Error(op + " " + path.string() + ": " + std::strerror(err));
}

}  // namespace

Status writePrivateFileAtomic(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::path temp = path;
  temp += ".tmp-" + newToken().substr(0, 12);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return systemError("open", temp, errno);
  size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return systemError("write", temp, err);
    }
    written += static_cast<size_t>(n);
  }
  int err = ::fsync(fd) != 0 ? errno : 0;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return systemError("write", temp, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return systemError("rename", path, err);
  }
  return OkStatus();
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
