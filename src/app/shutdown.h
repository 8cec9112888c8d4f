// Ending the program from the browser. The first request starts one shutdown:
// the answer goes out, 250 ms later the server stops accepting and waits up to
// 3 s for requests still being answered; start-up's clean-up then runs. Later
// requests answer the same and do nothing more.
#pragma once

#include <condition_variable>
#include <mutex>

#include "http/exchange.h"

class HttpServer;

class ShutdownControl {
 public:
  explicit ShutdownControl(HttpServer& server) : server_(server) {}

  // Starts the shutdown task once in the life of the process.
  void request();

  // After the server stopped serving: waits until the shutdown task has finished
  // waiting for open requests. Answers false when no shutdown was requested.
  bool waitUntilDrained();

 private:
  HttpServer& server_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool requested_ = false;
  bool drained_ = false;
};

// POST /api/app/shutdown.
void handleShutdown(ShutdownControl& control, Exchange& ex);
