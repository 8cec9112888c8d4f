#include <cstdio>

#include "platform/native_error.h"

void showNativeError(const std::string& message) {
  std::string text = std::string(kNativeErrorCaption) + "\n" + message + kNativeErrorHint + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}
