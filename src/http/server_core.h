// The state one HttpServer shares with its connections: one I/O context per I/O
// thread (a connection lives on one of them, so its steps never run at once and
// need no strand), the worker pool, the site, the listener, the connections with
// their deadlines, and the count of those answering a request (which stop()
// waits for). Internal to the HTTP layer.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "http/http_server.h"
#include "http/worker_pool.h"

namespace net = boost::asio;
using tcp = net::ip::tcp;

// What the server needs of a connection.
class Connection {
 public:
  virtual ~Connection() = default;
  // Closes the connection if its current deadline has passed. Safe from any thread.
  virtual void closeIfOverdue(std::chrono::steady_clock::time_point now) = 0;
  // Closes the connection now if it waits for a request; otherwise once the
  // current answer is out. Safe from any thread.
  virtual void closeWhenIdle() = 0;
  // Closes it now, whatever it is doing. Safe from any thread.
  virtual void closeNow() = 0;
};

class HttpServer::Core : public std::enable_shared_from_this<HttpServer::Core> {
 public:
  explicit Core(ServerLimits l);

  ServerLimits limits;
  std::vector<std::unique_ptr<net::io_context>> ios;  // one per I/O thread
  net::io_context& io() { return *ios.front(); }      // the listener's and the timers'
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
  // Every quarter second, closes the connections whose deadline passed: one
  // timer for all, instead of a timer operation on every step of every request.
  void sweep();
  void stopSweeping() { sweeping_ = false; }
  void cancelSweep() { sweepTimer_.cancel(); }
  void beginStop(std::chrono::milliseconds grace);
  // Waits until a stop was asked for and every busy connection is done, or the
  // grace period passed; true when all were done.
  bool waitStopped();
  // Runs, on the calling thread, the steps still queued once the I/O threads
  // have ended (posted by a sweep or a worker after a thread's last turn, or
  // left by a stop after the grace period). A queued step holds its connection,
  // and the connection this core: left in the queue, they would keep each
  // other alive for ever.
  void runLeftoverSteps();

 private:
  void onAccept(const boost::system::error_code& ec, tcp::socket socket);

  std::atomic<bool> stopping_{false};
  std::atomic<bool> sweeping_{true};
  net::steady_timer sweepTimer_;
  size_t nextIO_ = 0;
  std::mutex mu_;
  std::condition_variable changed_;
  std::unordered_map<uint64_t, std::weak_ptr<Connection>> connections_;
  uint64_t nextId_ = 1;
  std::atomic<long> busy_{0};
  bool stopAsked_ = false;  // set once beginStop() has posted its closing steps
  std::chrono::steady_clock::time_point stopDeadline_;
  std::unique_ptr<net::steady_timer> retryTimer_;
};

// Starts serving one accepted socket (plain or TLS, as the core is set up).
void startConnection(std::shared_ptr<HttpServer::Core> core, tcp::socket socket);
