// Private temporary folders in the system's temporary folder, owner-only, removed
// with their contents when no longer needed.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "util/result.h"

// Creates a new folder named `prefix` and random characters, owner-only.
Result<std::filesystem::path> makePrivateTempDir(const std::string& prefix);

// Holds a folder and removes it recursively when destroyed.
class TempDir {
 public:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
