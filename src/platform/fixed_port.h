// A listening socket on a fixed port (the phone link's) and who else may bind it.
// POSIX: SO_REUSEADDR, so a restarted program binds again while the previous run's
// connections linger in TIME_WAIT; no other process can take a port in use there.
// Windows: SO_EXCLUSIVEADDRUSE, because SO_REUSEADDR there would let another
// process bind the same port and take over its connections.
#pragma once

#include <cstdint>

#include "util/result.h"

// `socket` is the native handle of an open, not yet bound socket (a descriptor or
// a SOCKET). Errors carry the system's text.
Status claimFixedPort(std::intptr_t socket);
