#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/permissions.h"

Status makePrivateDir(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Error(std::strerror(errno));
  return OkStatus();
}

Result<std::filesystem::path> makeUniquePrivateDir(const std::filesystem::path& parent,
                                                   const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return Error(std::strerror(errno));
  return std::filesystem::path(pattern);
}
