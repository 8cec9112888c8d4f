#include <windows.h>

#include <string>

#include "platform/native_error.h"
#include "platform/wide_text_windows.h"

namespace {

// A GUI program has no standard error of its own; when whoever started it gave it
// one (a script, the tests), the message goes there too, as on Linux.
void copyToStandardError(const std::string& text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

void showNativeError(const std::string& message) {
  std::string text = message + kNativeErrorHint;
  copyToStandardError(std::string(kNativeErrorCaption) + "\n" + text + "\n");
  MessageBoxW(nullptr, widen(text).c_str(), widen(kNativeErrorCaption).c_str(),
              MB_OK | MB_ICONERROR);
}
