// For unit tests: a Store on a fresh private folder under the system's
// temporary folder, removed with the object.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/permissions.h"
#include "storage/store.h"

class ScratchStore {
 public:
  explicit ScratchStore(const std::string& name) {
    Result<std::filesystem::path> made =
        makeUniquePrivateDir(std::filesystem::temp_directory_path(), "kestova-" + name + "-");
    if (!made.ok()) return;
    dir_ = made.value();
    Result<std::unique_ptr<Store>> opened = Store::NewStore(dir_);
    if (opened.ok()) store_ = std::move(opened.value());
  }
  ~ScratchStore() {
    store_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  ScratchStore(const ScratchStore&) = delete;
  Store* get() { return store_.get(); }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<Store> store_;
};
