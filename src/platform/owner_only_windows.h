// Security attributes that stand in for modes 0600 and 0700: a protected access
// list (nothing inherited from the parent folder) that gives full control to the
// current user alone, passed down to files and folders created inside.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

#include "util/result.h"

class OwnerOnly {
 public:
  // Fails only when the process's user cannot be read.
  static Result<OwnerOnly> forCurrentUser();
  OwnerOnly(OwnerOnly&& other) noexcept;
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  ~OwnerOnly();

  // Not inheritable by child processes.
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  explicit OwnerOnly(PSECURITY_DESCRIPTOR descriptor);
  PSECURITY_DESCRIPTOR descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

// Calls `create` with `parent` / (`prefix` and six random characters) until it
// succeeds (returns 0) with a name nobody has taken, as mkdtemp does; `create`
// returns the Win32 error code. Gives up on any other error, or after 100 tries.
Result<std::filesystem::path> createWithUniqueName(
    const std::filesystem::path& parent, const std::string& prefix,
    const std::function<DWORD(const std::filesystem::path&)>& create);
