#include "platform/permissions.h"
#include "platform/temp_dir.h"

// Leaves uniqueness and owner-only access to makeUniquePrivateDir. A temporary-folder error is
// answered with the bare system message.
Result<std::filesystem::path> makePrivateTempDir(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::temp_directory_path(ec);
  if (ec) return Error(ec.message());
  return makeUniquePrivateDir(parent, prefix);
}
