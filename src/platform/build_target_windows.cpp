#include "platform/build_target.h"

const char* buildTarget() {
#if defined(__aarch64__)
  return "windows/arm64";
#else
  return "windows/amd64";
#endif
}
