// Child processes: started detached (the browser), or run to completion with their
// output captured and a time limit (text recognition engines, the Tailscale program).
// Descriptors and handles of ours other than the standard three are never inherited,
// so a child never holds our lock, listening sockets or database. Arguments are
// UTF-8 and passed to the child as they are, with no shell in between.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

// Starts argv[0] (looked up on PATH when it has no directory part) with the given
// arguments and does not wait for it. Failures are silently ignored.
void startDetached(const std::vector<std::string>& argv);

struct ChildRun {
  std::vector<std::string> argv;           // argv[0] as for startDetached
  std::chrono::milliseconds timeLimit{0};  // 0: no limit
  size_t outputLimit = 4 * 1024 * 1024;    // bytes kept of each of stdout and stderr
  std::filesystem::path workDir;           // empty: ours
};

struct ChildResult {
  int exitCode = -1;      // -1 when it did not exit normally (killed, or the time ran out)
  bool timedOut = false;  // the limit passed: the child and every process it started were killed
  std::string out;        // standard output, cut at outputLimit
  std::string err;        // standard error, cut at outputLimit
};

// Runs the child to its end (or to the time limit), with standard input empty.
// The error is only for a child that could not be started ("not found" and the
// like); a child that ran and failed is a result with its exit code.
Result<ChildResult> runChild(const ChildRun& run);

// The full path of `program` found on PATH (with the system's executable suffixes
// where it has them), or an empty path.
std::filesystem::path findOnPath(const std::string& program);
