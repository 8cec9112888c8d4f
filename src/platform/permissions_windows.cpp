#include <windows.h>

#include <random>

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
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
  DWORD err = ERROR_ALREADY_EXISTS;
  // Taken names are skipped, as mkdtemp does; anything else ends the attempt.
  for (int attempt = 0; attempt < 100 && err == ERROR_ALREADY_EXISTS; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[pick(random)]);
    std::filesystem::path candidate = parent / name;
    err = createOwnerOnlyDir(candidate, ownerOnly.value());
    if (err == 0) return candidate;
  }
  return Error(systemErrorText(err));
}
