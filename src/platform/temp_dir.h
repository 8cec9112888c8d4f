// Private temporary folders: each one is made fresh under the system's temporary
// folder, readable by its owner only, and removed with everything in it when its
// holder goes out of scope, so no way out of a request leaves files behind.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "util/result.h"

// Creates a new folder named `prefix` followed by a unique suffix in the system's
// temporary folder, with owner-only access. Errors carry the system's text.
Result<std::filesystem::path> makePrivateTempDir(const std::string& prefix);

// Owns one private temporary folder and removes it (and its content) on destruction.
class TempDir {
 public:
  static Result<std::unique_ptr<TempDir>> create(const std::string& prefix) {
    Result<std::filesystem::path> made = makePrivateTempDir(prefix);
    if (!made.ok()) return made.error();
    return std::unique_ptr<TempDir>(new TempDir(std::move(made).value()));
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};
