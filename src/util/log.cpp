#include "util/log.h"

#include <mutex>

#include "util/time_format.h"

namespace {
std::mutex logMutex;
std::FILE* logOutput = nullptr;
}  // namespace

void logLine(const std::string& message) {
  std::string line = logStamp() + " " + message + "\n";
  std::lock_guard<std::mutex> lock(logMutex);
  std::FILE* out = logOutput != nullptr ? logOutput : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

void setLogOutput(std::FILE* out) {
  std::lock_guard<std::mutex> lock(logMutex);
  logOutput = out;
}
