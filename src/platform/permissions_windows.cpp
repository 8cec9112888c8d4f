#include <windows.h>

#include "platform/owner_only_windows.h"
#include "platform/permissions.h"
#include "platform/wide_text_windows.h"

namespace {

// CreateDirectoryW with the owner-only list; the Win32 error code, or 0.
DWORD createOwnerOnlyDir(const std::filesystem::path& path, OwnerOnly& ownerOnly) {
  return CreateDirectoryW(path.c_str(), ownerOnly.attributes()) ? 0 : GetLastError();
}

}  // namespace

Status makePrivateDir(const std::filesystem::path& path) {
  Result<OwnerOnly> ownerOnly = OwnerOnly::forCurrentUser();
  if (!ownerOnly.ok()) return ownerOnly.error();
  DWORD err = createOwnerOnlyDir(path, ownerOnly.value());
  if (err != 0 && err != ERROR_ALREADY_EXISTS) return Error(systemErrorText(err));
  return OkStatus();
}

Result<std::filesystem::path> makeUniquePrivateDir(const std::filesystem::path& parent,
                                                   const std::string& prefix) {
  Result<OwnerOnly> ownerOnly = OwnerOnly::forCurrentUser();
  if (!ownerOnly.ok()) return ownerOnly.error();
  return createWithUniqueName(parent, prefix, [&](const std::filesystem::path& candidate) {
    return createOwnerOnlyDir(candidate, ownerOnly.value());
  });
}
