#include <cstdlib>

#include "platform/config_dir.h"

Result<std::filesystem::path> userConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    return Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
  }
  return std::filesystem::path(home) / ".config";
}
