// The process-wide logger: each line is "YYYY/MM/DD HH:MM:SS message". Lines go to
// standard error until start-up points the logger at app.log. Safe from any thread.
#pragma once

#include <cstdio>
#include <string>

void logLine(const std::string& message);

// Directs later lines to `out` (nullptr: back to standard error). The caller keeps
// ownership of `out` and must not close it while others may log.
void setLogOutput(std::FILE* out);
