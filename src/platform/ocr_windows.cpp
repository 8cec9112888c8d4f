#include "platform/ocr.h"

#include <cstdlib>
#include <string>

std::filesystem::path windowsOCRShell() {
  return L"powershell.exe";
}

std::vector<std::filesystem::path> tesseractInstallPaths() {
  std::vector<std::filesystem::path> paths;
  for (const wchar_t* variable : {L"ProgramFiles", L"ProgramFiles(x86)"}) {
    const wchar_t* folder = _wgetenv(variable);
    if (folder == nullptr || *folder == L'\0') continue;
    paths.push_back(std::filesystem::path(folder) / L"Tesseract-OCR" / L"tesseract.exe");
  }
  return paths;
}
