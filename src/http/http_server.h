// The loopback HTTP server. Every connection gets its own thread, so requests
// held open (tab-watch streams, one per browser tab) never starve others. Every
// request passes the access guard, then the router; API routes also pass the
// token check. Shutdown stops accepting and waits a bounded time for requests
// still being answered.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/guard.h"
#include "http/router.h"
#include "util/result.h"

// Counts requests being answered; shutdown waits for it to reach zero.
class InFlightRequests {
 public:
  class Hold {
   public:
    explicit Hold(InFlightRequests& owner) : owner_(owner) { owner_.enter(); }
    ~Hold() { owner_.leave(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    InFlightRequests& owner_;
  };

  // Waits until no request is in flight or the deadline passes; false on the deadline.
  bool waitIdle(std::chrono::milliseconds deadline);

 private:
  void enter();
  void leave();
  std::mutex mu_;
  std::condition_variable idle_;
  int count_ = 0;
};

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();

  // Binds 127.0.0.1 on a port the system chooses; answers the port.
  Result<int> listenLoopback();

  // Installs the routes and the guard values; call before serve().
  void configure(Router router, GuardValues guard, std::string token);

  // Serves until stop() closes the listener. Returns false if serving failed.
  bool serve();

  // Stops accepting; then waits up to `deadline` for requests being answered.
  // False when the deadline passed first.
  bool shutdown(std::chrono::milliseconds deadline);

  // Keeps the server's shutdown waiting while a streamed answer is still being written.
  std::shared_ptr<InFlightRequests::Hold> holdInFlight();

 private:
  class Impl;
  void dispatch(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader);

  std::unique_ptr<Impl> impl_;
  Router router_;
  GuardValues guard_;
  std::string token_;
  InFlightRequests inFlight_;
};
