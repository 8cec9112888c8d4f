#include "platform/ocr.h"

std::filesystem::path windowsOCRShell() {
  return {};
}

std::vector<std::filesystem::path> tesseractInstallPaths() {
  return {};
}
