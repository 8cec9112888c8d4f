/*
 * Makes a private temporary folder by handing mkdtemp a pattern under the system temporary folder.
 */
#include "platform/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

Result<std::filesystem::path> makePrivateTempDir(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return Error("temporary folder: " + ec.message());
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  // mkdtemp rewrites the six X in place, so it needs a writable, null-terminated copy. E.g. prefix
  // "app-" under /tmp gives "/tmp/app-XXXXXX", with the X replaced.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp creates the folder with mode 0700 and never reuses an existing one.
  if (::mkdtemp(name.data()) == nullptr) {
    return Error("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  return std::filesystem::path(name.data());
}
