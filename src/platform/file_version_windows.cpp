#include "platform/file_version.h"

#include <windows.h>

std::string fileVersion(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return "";
  ULARGE_INTEGER size, written;
  size.LowPart = data.nFileSizeLow;
  size.HighPart = data.nFileSizeHigh;
  written.LowPart = data.ftLastWriteTime.dwLowDateTime;
  written.HighPart = data.ftLastWriteTime.dwHighDateTime;
  return std::to_string(size.QuadPart) + "@" + std::to_string(written.QuadPart);
}
