// Child processes started with posix_spawn. Descriptors of ours other than the
// standard three are closed in the child, so it never holds our lock file,
// listening sockets or database.
#pragma once

#include <string>
#include <vector>

// Starts argv[0] (looked up on PATH) with the given arguments and does not wait
// for it; a background thread reaps it. Failures are silently ignored.
void startDetached(const std::vector<std::string>& argv);
