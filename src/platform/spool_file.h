// An anonymous private file for data too large to keep in memory while it
// arrives (uploaded bodies). It has no name anyone else can open, only the owner
// may read it, and the system removes it when it is closed or the process ends,
// whichever way that happens.
#pragma once

#include <memory>
#include <string_view>

#include "util/result.h"

class SpoolFile {
 public:
  // Creates the file in the system's temporary folder.
  static Result<std::unique_ptr<SpoolFile>> Create();
  virtual ~SpoolFile() = default;

  virtual Status append(std::string_view data) = 0;
  // Reads up to `size` bytes from the current read position (the start, until
  // read from); 0 at the end. Negative on a read failure.
  virtual long long read(char* buffer, size_t size) = 0;
};
