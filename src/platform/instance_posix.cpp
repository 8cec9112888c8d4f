#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/instance.h"

namespace {
constexpr const char* kLockName = "VelmoraKestovaMondrelGuiInstance.lock";
constexpr const char* kFailure = "アプリの二重起動防止を初期化できません: ";
}  // namespace

Result<InstanceLock> acquireSingleInstance(const std::filesystem::path& configDir) {
  std::filesystem::path folder = configDir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    folder = runtime;
  } else {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  std::string path = (folder / kLockName).string();
  // Close-on-exec: the browser and recognition engines we start must not keep it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error(std::string(kFailure) + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int code = errno;
    if (code == EWOULDBLOCK) {
      return InstanceLock{true, [fd] { ::close(fd); }};
    }
    ::close(fd);
    return Error(std::string(kFailure) + std::strerror(code));
  }
  return InstanceLock{false, [fd] { ::close(fd); }};
}
