// The state one HttpServer shares with its connections: the I/O context, the
// worker pool, the site, the listener, and the count of connections that are
// answering a request (which stop() waits for). Internal to the HTTP layer.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "http/http_server.h"
#include "http/worker_pool.h"

namespace net = boost::asio;
using tcp = net::ip::tcp;

// What stop() needs of a connection.
class Connection {
 public:
  virtual ~Connection() = default;
  // Closes the connection now if it waits for a request; otherwise once the
  // current answer is out. Safe from any thread.
  virtual void closeWhenIdle() = 0;
  // Closes it now, whatever it is doing. Safe from any thread.
  virtual void closeNow() = 0;
};

class HttpServer::Core : public std::enable_shared_from_this<HttpServer::Core> {
 public:
  explicit Core(ServerLimits l) : limits(l), acceptor(io) {}

  ServerLimits limits;
  net::io_context io;
  tcp::acceptor acceptor;
  std::unique_ptr<net::ssl::context> tls;
  Site site;
  WorkerPool workers;

  bool stopping() const { return stopping_.load(); }

  // Connections register while they live; at most limits.maxConnections at once.
  bool admit(uint64_t& id, std::weak_ptr<Connection> connection);
  void forget(uint64_t id);
  // A connection starts or ends answering a request.
  void busy();
  void idle();

  void forEachConnection(const std::function<void(std::shared_ptr<Connection>)>& fn);

  void accept();
  void beginStop(std::chrono::milliseconds grace);
  // Waits until a stop was asked for and every busy connection is done, or the
  // grace period passed; true when all were done.
  bool waitStopped();

 private:
  void onAccept(const boost::system::error_code& ec, tcp::socket socket);

  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable changed_;
  std::unordered_map<uint64_t, std::weak_ptr<Connection>> connections_;
  uint64_t nextId_ = 1;
  size_t busy_ = 0;
  bool stopAsked_ = false;
  std::chrono::steady_clock::time_point stopDeadline_;
  std::unique_ptr<net::steady_timer> retryTimer_;
};

// Starts serving one accepted socket (plain or TLS, as the core is set up).
void startConnection(std::shared_ptr<HttpServer::Core> core, tcp::socket socket);
