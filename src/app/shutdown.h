// Ending the program, from the browser or from the system. The first request
// starts one shutdown: the server stops accepting, closes idle connections and
// waits up to 3 s for requests still being answered; start-up's clean-up then
// runs. From the browser the answer goes out first, so the stop comes 250 ms
// later. Later requests answer the same and do nothing more.
#pragma once

#include <atomic>

#include "http/exchange.h"

class HttpServer;

class ShutdownControl {
 public:
  explicit ShutdownControl(HttpServer& server) : server_(server) {}

  // From the quit route: after the answer had time to reach the browser.
  void request();
  // From a termination signal: at once.
  void requestNow();

 private:
  bool firstRequest() { return !requested_.exchange(true); }

  HttpServer& server_;
  std::atomic<bool> requested_{false};
};

// POST /api/app/shutdown.
void handleShutdown(ShutdownControl& control, Exchange& ex);
