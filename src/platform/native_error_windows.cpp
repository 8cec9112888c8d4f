#include <windows.h>

#include <string>

#include "platform/native_error.h"

namespace {
std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, out.data(), n);
  return out;
}
}  // namespace

void showNativeError(const std::string& message) {
  std::wstring text = widen(message + kNativeErrorHint);
  std::wstring caption = widen(kNativeErrorCaption);
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}
