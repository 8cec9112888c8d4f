// A text that changes whenever a file is written: its size and its modification time
// at the file system's full resolution (nanoseconds on Linux, 100 ns on Windows; the
// C library's stat on Windows gives whole seconds, too coarse to tell a write made
// within the same second). "" when the file cannot be examined.
#pragma once

#include <filesystem>
#include <string>

std::string fileVersion(const std::filesystem::path& path);
