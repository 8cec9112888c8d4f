#include "http/http_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "app/static_files.h"
#include "util/token.h"

namespace {

// One thread per connection: keep-alive and streaming connections can be held
// open for as long as their clients like without holding up anyone else.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { std::thread(std::move(fn)).detach(); }
  // Connections end on their own; HttpServer::shutdown bounds the wait for active ones.
  void shutdown() override {}
};

constexpr time_t kReadHeaderTimeoutSeconds = 10;
constexpr time_t kKeepAliveSeconds = 60;
// Effectively no write time-out: long downloads and event streams are not cut.
constexpr time_t kWriteTimeoutSeconds = 24 * 3600;
constexpr int kListenBacklog = 512;

}  // namespace

class HttpServer::Impl : public httplib::Server {
 public:
  // The library listens with a small backlog; a burst of browser connections
  // would then wait for SYN retries.
  void raiseBacklog() {
    socket_t fd = svr_sock_;
    if (fd != INVALID_SOCKET) ::listen(fd, kListenBacklog);
  }
};

void InFlightRequests::enter() {
  std::lock_guard<std::mutex> lock(mu_);
  ++count_;
}

void InFlightRequests::leave() {
  std::lock_guard<std::mutex> lock(mu_);
  if (--count_ == 0) idle_.notify_all();
}

bool InFlightRequests::waitIdle(std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(mu_);
  return idle_.wait_for(lock, deadline, [&] { return count_ == 0; });
}

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.new_task_queue = [] { return new ThreadPerConnection(); };
  s.set_tcp_nodelay(true);  // small JSON answers must not wait for delayed ACKs
  s.set_read_timeout(kReadHeaderTimeoutSeconds);
  s.set_keep_alive_timeout(kKeepAliveSeconds);
  s.set_keep_alive_max_count(1u << 30);
  s.set_write_timeout(kWriteTimeoutSeconds);
  s.set_payload_max_length(SIZE_MAX);
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return localUIGuard(guard_, req, res) ? httplib::Server::HandlerResponse::Unhandled
                                          : httplib::Server::HandlerResponse::Handled;
  });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    // A failed random source or a bug: drop this one connection, keep serving.
    res.status = 500;
    res.body.clear();
    setHeader(res, "Connection", "close");
  });
  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    dispatch(req, res, nullptr);
  };
  auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) { dispatch(req, res, &reader); };
  s.Get(".*", plain);
  s.Options(".*", plain);
  s.Post(".*", withBody);
  s.Put(".*", withBody);
  s.Patch(".*", withBody);
  s.Delete(".*", withBody);
}

HttpServer::~HttpServer() = default;

Result<int> HttpServer::listenLoopback() {
  int port = impl_->bind_to_any_port("127.0.0.1");
  if (port <= 0) return Error(std::string("listen tcp 127.0.0.1:0: ") + std::strerror(errno));
  impl_->raiseBacklog();
  return port;
}

void HttpServer::configure(Router router, GuardValues guard, std::string token) {
  router_ = std::move(router);
  guard_ = std::move(guard);
  token_ = std::move(token);
}

bool HttpServer::serve() {
  return impl_->listen_after_bind();
}

bool HttpServer::shutdown(std::chrono::milliseconds deadline) {
  impl_->stop();
  return inFlight_.waitIdle(deadline);
}

std::shared_ptr<InFlightRequests::Hold> HttpServer::holdInFlight() {
  return std::make_shared<InFlightRequests::Hold>(inFlight_);
}

void HttpServer::dispatch(const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader* reader) {
  InFlightRequests::Hold hold(inFlight_);
  std::string clean = cleanPath(req.path);
  if (clean != req.path || router_.isBareSubtreeRoot(req.path)) {
    std::string target = clean == req.path ? clean + "/" : clean;
    size_t q = req.target.find('?');
    if (q != std::string::npos) target += req.target.substr(q);
    res.status = 301;
    setHeader(res, "Location", target);
    return;
  }
  const Route* route = router_.match(req.path);
  RequestBody::Reader read;
  if (reader != nullptr) {
    read = [reader](const httplib::ContentReceiver& receiver) { return (*reader)(receiver); };
  }
  RequestBody body(req, res, read, route != nullptr ? route->limit : BodyLimit{});
  if (route == nullptr) {
    textResp(res, 404, "404 page not found");
  } else if (route->token && !tokenGuard(token_, req, res)) {
    // refused
  } else if (!route->methods.empty() && std::find(route->methods.begin(), route->methods.end(),
                                                  req.method) == route->methods.end()) {
    if (route->wrongMethod == WrongMethod::kText) {
      textResp(res, 405, "method");
    } else {
      res.status = 405;
    }
  } else {
    bool subtree = route->pattern.back() == '/';
    Exchange ex{req, res, body, subtree ? req.path.substr(route->pattern.size()) : ""};
    route->handler(ex);
  }
  body.finish();
}
