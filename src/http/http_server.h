// An HTTP/1.1 server on Boost.Beast. Connections are asynchronous on a small fixed
// set of I/O threads, so idle connections and held streams cost no thread;
// handlers run on a fixed pool of worker threads (they may block on the Store),
// except routes marked quick, which answer on the I/O thread. No thread is
// created after serve() starts, so thread or memory limits reached later cannot
// stop the server. Every request passes the guard, then the router; routes that
// need the token also pass the token check. A refused or malformed request closes
// its connection, and nothing after it on that connection is read as a request.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "http/exchange.h"
#include "http/router.h"
#include "http/server_limits.h"
#include "util/result.h"

// True when the request may go on; otherwise the refusal has been written.
using RequestCheck = std::function<bool(const Request&, Response&)>;

struct Site {
  Router router;
  RequestCheck guard;       // in front of everything
  RequestCheck tokenCheck;  // in front of routes with `token` set
};

class HttpServer {
 public:
  explicit HttpServer(ServerLimits limits = ServerLimits());
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;

  // Binds 127.0.0.1 on a port the system chooses; answers the port.
  Result<int> listenLoopback();
  // Binds `address` (an IP address) and `port` (0: the system chooses); answers the port.
  Result<int> listen(const std::string& address, int port);
  // Serves TLS 1.3 (ALPN offering only http/1.1) with this PEM certificate chain and key.
  Status useTLS(const std::string& certificateChainPEM, const std::string& privateKeyPEM);

  // Installs the routes and checks; call before serve().
  void configure(Site site);

  // Serves until stop() has ended every connection or its grace period passed;
  // answers true when all ended in time. An error when the threads could not start.
  Result<bool> serve();

  // Stops accepting and closes idle connections; connections answering a request
  // close once the answer is out. serve() returns when none is left or after
  // `grace`. Safe from any thread, also before serve().
  void stop(std::chrono::milliseconds grace);

  // Runs `fn` on a server thread after `delay` (no thread is created for it);
  // `fn` must not block.
  void runAfter(std::chrono::milliseconds delay, std::function<void()> fn);

  class Core;

 private:
  std::shared_ptr<Core> core_;
};
