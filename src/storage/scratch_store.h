// For unit tests: a Store on a fresh folder under the system's temporary
// folder, removed with the object.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "storage/store.h"

class ScratchStore {
 public:
  explicit ScratchStore(const std::string& name) {
    dir_ =
        std::filesystem::temp_directory_path() /
        ("kestova-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(dir_);
    Result<std::unique_ptr<Store>> opened = Store::NewStore(dir_);
    if (opened.ok()) store_ = std::move(opened.value());
  }
  ~ScratchStore() {
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  ScratchStore(const ScratchStore&) = delete;
  Store* get() { return store_.get(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path dir_;
  std::unique_ptr<Store> store_;
};
