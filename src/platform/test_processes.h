// Whether a process still runs, for tests of what a time limit kills. Test code only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace test_processes {

// Gone, or a zombie waiting to be reaped by whoever inherited it: it runs no more.
inline bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() &&
         (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

// Waits up to 3 seconds for the process to end (a kill takes effect asynchronously).
inline bool endsSoon(pid_t pid) {
  for (int i = 0; i < 300; ++i) {
    if (processEnded(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace test_processes
