// Security attributes that stand in for modes 0600 and 0700: a protected access
// list (nothing inherited from the parent folder) that gives full control to the
// current user alone, passed down to files and folders created inside.
#pragma once

#include <windows.h>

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
