#include "http/http_server.h"

#include <openssl/ssl.h>

#include <system_error>
#include <thread>
#include <vector>

#include "http/server_core.h"
#include "platform/fixed_port.h"

namespace {

using error_code = boost::system::error_code;
constexpr int kListenBacklog = 512;
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);
// How long serve() lets the I/O threads finish closing before it stops them.
constexpr auto kCloseGrace = std::chrono::seconds(2);
constexpr int kLeftoverRounds = 100;  // a closed connection's steps end in a few
constexpr auto kSweepInterval = std::chrono::milliseconds(250);

std::vector<std::unique_ptr<net::io_context>> makeContexts(int count) {
  std::vector<std::unique_ptr<net::io_context>> ios;
  for (int i = 0; i < std::max(count, 1); ++i) {
    ios.push_back(std::make_unique<net::io_context>(1));  // each is run by one thread
  }
  return ios;
}

// Offers only HTTP/1.1; a client that asks for other protocols only is refused.
int selectHTTP11(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                 unsigned int inlen, void*) {
  static const unsigned char kOffered[] = "\x08http/1.1";
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outlen, kOffered, sizeof kOffered - 1, in, inlen) !=
      OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

// ---- Core

HttpServer::Core::Core(ServerLimits l)
    : limits(l), ios(makeContexts(l.ioThreads)), acceptor(io()), sweepTimer_(io()) {}

bool HttpServer::Core::admit(uint64_t& id, std::weak_ptr<Connection> connection) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_ || connections_.size() >= limits.maxConnections) return false;
  id = nextId_++;
  connections_.emplace(id, std::move(connection));
  return true;
}

void HttpServer::Core::forget(uint64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  connections_.erase(id);
}

void HttpServer::Core::forEachConnection(
    const std::function<void(std::shared_ptr<Connection>)>& fn) {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [id, weak] : connections_) {
      if (auto c = weak.lock()) open.push_back(std::move(c));
    }
  }
  for (auto& c : open) fn(std::move(c));
}

void HttpServer::Core::busy() {
  busy_.fetch_add(1, std::memory_order_relaxed);
}

void HttpServer::Core::idle() {
  if (busy_.fetch_sub(1) == 1 && stopping()) {
    std::lock_guard<std::mutex> lock(mu_);  // so a waiter cannot miss this
    changed_.notify_all();
  }
}

void HttpServer::Core::accept() {
  net::io_context& next = *ios[nextIO_++ % ios.size()];
  acceptor.async_accept(next, [self = shared_from_this()](error_code ec, tcp::socket socket) {
    self->onAccept(ec, std::move(socket));
  });
}

void HttpServer::Core::sweep() {
  if (!sweeping_) return;
  auto now = std::chrono::steady_clock::now();
  forEachConnection([now](std::shared_ptr<Connection> c) { c->closeIfOverdue(now); });
  sweepTimer_.expires_after(kSweepInterval);
  sweepTimer_.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec) self->sweep();
  });
}

void HttpServer::Core::onAccept(const error_code& ec, tcp::socket socket) {
  if (stopping() || ec == net::error::operation_aborted) return;
  if (ec) {
    // Out of descriptors and the like: try again shortly instead of spinning.
    if (!retryTimer_) retryTimer_ = std::make_unique<net::steady_timer>(io());
    retryTimer_->expires_after(kAcceptRetry);
    retryTimer_->async_wait([self = shared_from_this()](error_code e) {
      if (!e) self->accept();
    });
    return;
  }
  startConnection(shared_from_this(), std::move(socket));
  accept();
}

void HttpServer::Core::beginStop(std::chrono::milliseconds grace) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    stopping_ = true;  // from here on no connection is admitted
    stopDeadline_ = std::chrono::steady_clock::now() + grace;
  }
  net::post(io(), [self = shared_from_this()] {
    error_code ignored;
    self->acceptor.close(ignored);
    if (self->retryTimer_) self->retryTimer_->cancel();
  });
  forEachConnection([](std::shared_ptr<Connection> c) { c->closeWhenIdle(); });
  // Only now may serve() go on to end the I/O threads: the steps posted above
  // must still find a thread to run them.
  std::lock_guard<std::mutex> lock(mu_);
  stopAsked_ = true;
  changed_.notify_all();
}

bool HttpServer::Core::waitStopped() {
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [&] { return stopAsked_; });
  return changed_.wait_until(lock, stopDeadline_, [&] { return busy_.load() == 0; });
}

void HttpServer::Core::runLeftoverSteps() {
  for (int round = 0; round < kLeftoverRounds; ++round) {
    size_t ran = 0;
    for (auto& context : ios) {
      context->restart();
      ran += context->poll();
    }
    if (ran == 0) return;
  }
}

// ---- HttpServer

HttpServer::HttpServer(ServerLimits limits) : core_(std::make_shared<Core>(limits)) {}

HttpServer::~HttpServer() {
  // A server that never served has had nobody run what stop() posted: its port
  // is given back here (so a start that failed after listening frees it), and
  // the posted steps, which hold the core, are run out so it can go.
  error_code ignored;
  core_->acceptor.close(ignored);
  core_->runLeftoverSteps();
}

Result<int> HttpServer::listenLoopback() {
  return listen("127.0.0.1", 0);
}

Result<int> HttpServer::listen(const std::string& address, int port) {
  const std::string where = "listen tcp " + address + ":" + std::to_string(port) + ": ";
  error_code ec;
  net::ip::address ip = net::ip::make_address(address, ec);
  if (ec) return Error(where + ec.message());
  tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  tcp::acceptor& acceptor = core_->acceptor;
  auto fail = [&](const Error& e) {
    error_code ignored;
    acceptor.close(ignored);
    return e.prefixed(where);
  };
  acceptor.open(endpoint.protocol(), ec);
  if (!ec && port != 0) {
    Status claimed = claimFixedPort(static_cast<std::intptr_t>(acceptor.native_handle()));
    if (!claimed.ok()) return fail(claimed.error());
  }
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(kListenBacklog, ec);
  if (ec) return fail(Error(ec.message()));
  return static_cast<int>(acceptor.local_endpoint(ec).port());
}

Status HttpServer::useTLS(const std::string& certificateChainPEM,
                          const std::string& privateKeyPEM) {
  auto context = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  if (SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION) != 1) {
    return Error("TLS 1.3 is not available");
  }
  error_code ec;
  context->use_certificate_chain(net::buffer(certificateChainPEM), ec);
  if (ec) return Error("TLS certificate: " + ec.message());
  context->use_private_key(net::buffer(privateKeyPEM), net::ssl::context::pem, ec);
  if (ec) return Error("TLS private key: " + ec.message());
  if (SSL_CTX_check_private_key(native) != 1) return Error("TLS private key: does not match");
  SSL_CTX_set_alpn_select_cb(native, selectHTTP11, nullptr);
  core_->tls = std::move(context);
  return OkStatus();
}

void HttpServer::configure(Site site) {
  core_->site = std::move(site);
}

Result<bool> HttpServer::serve() {
  Core& core = *core_;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> work;
  for (auto& io : core.ios) work.push_back(net::make_work_guard(*io));
  Status started = core.workers.start(core.limits.workerThreads);
  std::vector<std::thread> threads;
  std::mutex exitMu;
  std::condition_variable exited;
  int running = 0;
  for (size_t i = 0; started.ok() && i < core.ios.size(); ++i) {
    try {
      std::lock_guard<std::mutex> lock(exitMu);
      threads.emplace_back([&, io = core.ios[i].get()] {
        io->run();
        std::lock_guard<std::mutex> lock(exitMu);
        --running;
        exited.notify_all();
      });
      ++running;
    } catch (const std::system_error& e) {
      started = Error(std::string("start I/O thread: ") + e.what());
    }
  }
  bool drained = false;
  if (started.ok()) {
    net::post(core.io(), [c = core_] {
      c->accept();
      c->sweep();
    });
    drained = core.waitStopped();
  } else {
    core.beginStop(std::chrono::milliseconds(0));
  }
  // Whatever is still open goes now; the I/O threads end once its last steps ran.
  core.stopSweeping();
  net::post(core.io(), [c = core_] { c->cancelSweep(); });
  core.forEachConnection([](std::shared_ptr<Connection> c) { c->closeNow(); });
  work.clear();
  {
    std::unique_lock<std::mutex> lock(exitMu);
    if (!exited.wait_for(lock, kCloseGrace, [&] { return running == 0; })) {
      for (auto& io : core.ios) io->stop();
    }
  }
  for (std::thread& t : threads) t.join();
  core.workers.release();
  core.runLeftoverSteps();
  if (!started.ok()) return started.error();
  return drained;
}

void HttpServer::stop(std::chrono::milliseconds grace) {
  core_->beginStop(grace);
}

void HttpServer::runAfter(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<net::steady_timer>(core_->io(), delay);
  timer->async_wait([timer, fn = std::move(fn)](error_code ec) {
    if (!ec) fn();
  });
}
