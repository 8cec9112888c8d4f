#include "platform/build_target.h"

const char* buildTarget() {
#if defined(__linux__) && defined(__aarch64__)
  return "linux/arm64";
#elif defined(__linux__)
  return "linux/amd64";
#else
  return "darwin/amd64";
#endif
}
