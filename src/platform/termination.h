// Requests from the system to end the program: Ctrl+C in the terminal, a
// termination signal from the session or a service manager (on Windows, the
// console's close events). They end the program the same orderly way as the
// page's quit button.
#pragma once

#include <functional>

#include "util/result.h"

// From now on, each such request calls `onRequest` on a thread of its own
// (started here, once). Call it before the program starts other threads, so
// that the request reaches this one and not some other thread.
Status watchTerminationRequests(std::function<void()> onRequest);

// The start banner's sentence on how to end the program on this platform.
const char* howToStopSentence();

// Lets the program hold as many connections and files as the system allows
// (the soft limit of open descriptors raised to the hard one).
void raiseOpenFileLimit();
