// The phone-facing HTTP server: a listener of its own beside the PC's loopback
// server, with its own route table (the phone page and the four /phone/ routes),
// the phone guard in front, and tight limits, since everything that arrives on
// it comes from the network and is treated as hostile. One exists per running
// connection mode; the relay owns it and closes it on Stop.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "http/http_server.h"
#include "phonelink/lan_binding.h"
#include "phonelink/server_certificate.h"
#include "util/result.h"

class PhoneRelay;

// What the guard and the routes know about the listener; fixed for its life.
struct PhoneServerConfig {
  std::string mode;
  std::string listenerAddress;  // the socket's own address and port
  std::string baseURL;          // what the phone uses, without a trailing slash
  bool loopbackOnly = false;    // mode "tailnet": only the local Tailscale service connects
  std::string lanLocalIP;       // the LAN modes: the binding the peers must share
  std::optional<LANBinding> lanBinding;
};

// Limits for a client on the LAN: short time-outs, a small head, few threads.
ServerLimits phoneServerLimits();

class PhoneServer {
 public:
  // Binds `address`:`port`. Errors are the system's ("listen tcp ...: ...").
  static Result<std::unique_ptr<PhoneServer>> listen(const std::string& address, int port);
  ~PhoneServer();  // closes

  // "192.168.1.5:62105".
  const std::string& listenerAddress() const { return listenerAddress_; }

  // Serves TLS 1.3 with `identity` from now on (before serve).
  Status useTLS(const TLSIdentity& identity);

  // Builds the route table and guard (mobileHTTPServer) and serves them on a
  // thread of its own (serveMobile). An error when the thread cannot start.
  Status serve(PhoneRelay& relay, PhoneServerConfig config);

  // Closes the listener and every connection, and waits for the serving thread.
  void close();

 private:
  PhoneServer() : http_(phoneServerLimits()) {}

  HttpServer http_;
  std::string listenerAddress_;
  std::thread thread_;
};
