// What one listener allows a client: how large and how slow a request may be,
// how long a connection may sit idle, and how many connections it keeps at once.
// Every limit bounds memory or time that a client could otherwise hold for ever.
#pragma once

#include <chrono>
#include <cstddef>

struct ServerLimits {
  size_t headBytes = 64 * 1024;                // request line and headers together
  std::chrono::milliseconds headTime{10000};   // the whole head, from its first byte
  std::chrono::milliseconds requestTime{0};    // head and body together; 0: no limit
  std::chrono::milliseconds bodyPause{60000};  // the longest pause while a body arrives
  std::chrono::milliseconds writeTime{0};      // one whole answer (streams excepted); 0: none
  std::chrono::milliseconds idleTime{60000};   // between requests on a kept connection
  size_t maxConnections = 4096;                // more are closed as soon as accepted
  int ioThreads = 2;                           // threads that move bytes
  int workerThreads = 16;                      // threads that run handlers, which may block
};

// An unread body this small is read and dropped so the connection can carry the
// next request; a larger one closes the connection instead.
inline constexpr size_t kDrainAllowance = 256 * 1024;
