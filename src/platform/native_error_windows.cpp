#include <windows.h>

#include <string>

#include "platform/native_error.h"
#include "platform/wide_text_windows.h"

void showNativeError(const std::string& message) {
  std::wstring text = widen(message + kNativeErrorHint);
  std::wstring caption = widen(kNativeErrorCaption);
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}
