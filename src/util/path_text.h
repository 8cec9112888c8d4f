// A path as UTF-8 text, on every system: for messages, logs and arguments.
// (path::string() is the ANSI code page on Windows, which garbles Japanese names.)
#pragma once

#include <filesystem>
#include <string>

inline std::string utf8Path(const std::filesystem::path& p) {
  std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}
