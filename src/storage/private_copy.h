// Byte-for-byte copies of a database file into a new private working file, so
// that SQLite opens only the copy and the original is never written. Restore and
// the migration from a release-0.3 backup both work this way; each words the
// failures of the steps in its own messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// What each step reported; an empty text is a step that went well (or did not run).
// Each text names the operation and the file: "open <path>: <system text>".
struct PrivateCopy {
  std::string openError;    // opening the source for reading (links refused)
  std::string createError;  // creating the copy (new, owner read/write only)
  std::string copyError;    // reading the source or writing the copy
  std::string closeError;   // closing the copy (a failed close can mean lost writes)
  int64_t copied = 0;       // bytes written

  bool ok() const {
    return openError.empty() && createError.empty() && copyError.empty() && closeError.empty();
  }
};

// Copies `from` into `to`, which must not exist. A copy left behind after a
// failure is the caller's to remove.
PrivateCopy copyToNewPrivateFile(const std::filesystem::path& from,
                                 const std::filesystem::path& to);
