// Small files with private content (settings the operator chose): written whole
// to a temporary file beside the target and renamed over it, so a failed write
// leaves the previous file untouched and a reader never sees half a file.
#pragma once

#include <filesystem>
#include <string>

#include "util/result.h"

// Replaces `path` with `content`; the file gets owner read/write only (0600).
Status writePrivateFileAtomic(const std::filesystem::path& path, const std::string& content);
// The same for a file others may read (0644), such as a public certificate.
Status writeSharedFileAtomic(const std::filesystem::path& path, const std::string& content);

// The whole content of `path`. A missing file is an error whose `missing` flag is set.
struct FileRead {
  bool missing = false;
  std::string content;
};
Result<FileRead> readWholeFile(const std::filesystem::path& path);
