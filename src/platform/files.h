// Files through std::filesystem::path all the way down (wide on Windows, so a
// folder with any name works), always in binary mode: what is written is what
// lands on disk, with no newline translation. Handles are never inherited by child
// processes. Errors carry only the system's own text ("No such file or
// directory"); callers put the operation and the path in front.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "util/result.h"

struct FileInfo {
  bool isDirectory = false;
  bool isRegular = false;  // a plain file (not a folder, link, device or pipe)
  int64_t size = 0;
  std::chrono::system_clock::time_point modified;  // whole seconds
};

// What `path` is. With followLinks false a symbolic link (on Windows any reparse
// point) is described itself, as neither a folder nor a regular file.
Result<FileInfo> fileInfo(const std::filesystem::path& path, bool followLinks);

// An open file, closed when destroyed. Not safe for use by two threads at once.
class File {
 public:
  enum class Mode {
    ReadNoLinks,       // read only; a symbolic link is refused
    CreateNewPrivate,  // write only; fails if it exists; owner read/write only
    TruncatePrivate,   // write only; created owner read/write only, or emptied
    CreateNewShared,   // write only; fails if it exists; owner read/write, others read
  };
  static Result<File> open(const std::filesystem::path& path, Mode mode);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Up to `size` bytes into `buffer`; 0 at the end of the file.
  Result<size_t> read(char* buffer, size_t size);
  Status writeAll(std::string_view data);
  // Waits until the written data is on the disk.
  Status sync();
  // Closes now and reports the result: a failed close can mean lost writes.
  Status close();

 private:
  explicit File(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;  // a descriptor or a HANDLE; -1 when closed
};

// Renames `from` to `to`, replacing `to` if it exists, in one step that a reader
// never sees half done, and on disk when it returns.
Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file; a missing one is not an error.
Status removeFile(const std::filesystem::path& path);

// Opens a log file for appending (created owner read/write only), or nullptr.
std::FILE* openPrivateAppend(const std::filesystem::path& path);
