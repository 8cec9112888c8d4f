// One connection, from accept to close. Everything a connection does runs on the
// one I/O thread its socket belongs to, one step at a time: wait for a request,
// read its head within the head limits, plan it (guard, route, token, method),
// receive as much of the body as the route reads, run the handler (on a worker
// unless the route is quick), write the answer or stream it, then wait for the
// next request. A deadline bounds every wait on the client; the server's sweep
// closes the connection once it has passed.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "http/request_plan.h"
#include "http/server_core.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using TLSStream = net::ssl::stream<tcp::socket>;

constexpr size_t kFirstRead = 2048;
constexpr size_t kBodyPiece = 64 * 1024;
constexpr size_t kIdleCapacity = 16 * 1024;
constexpr auto kLinger = std::chrono::seconds(1);
constexpr Clock::rep kNoDeadline = std::numeric_limits<Clock::rep>::max();

bool isHTTPError(const error_code& ec) {
  return ec.category() == make_error_code(http::error::bad_method).category();
}

// The client went away before or in the middle of a message: nothing to answer.
bool isEndOfInput(const error_code& ec) {
  return ec == http::error::end_of_stream || ec == http::error::partial_message;
}

std::string_view trimmed(std::string_view v) {
  size_t first = v.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return v.substr(first, v.find_last_not_of(" \t") - first + 1);
}

// One Content-Length at most, and a plain number; a Transfer-Encoding only as
// exactly "chunked", and never beside a Content-Length. Anything else could be
// read two ways by two parsers.
bool framingIsUnambiguous(const Request& req) {
  size_t lengths = req.headerCount("Content-Length");
  size_t encodings = req.headerCount("Transfer-Encoding");
  if (lengths > 1 || encodings > 1 || (lengths == 1 && encodings == 1)) return false;
  if (lengths == 1) {
    std::string value = req.header("Content-Length");
    std::string_view digits = trimmed(value);
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  }
  return encodings == 0 || equalsIgnoringCase(trimmed(req.header("Transfer-Encoding")), "chunked");
}

template <class Stream>
class Session : public Connection, public std::enable_shared_from_this<Session<Stream>> {
  static constexpr bool kTLS = !std::is_same_v<Stream, tcp::socket>;

 public:
  Session(std::shared_ptr<HttpServer::Core> core, Stream stream)
      : core_(std::move(core)),
        stream_(std::move(stream)),
        buffer_(core_->limits.headBytes + kBodyPiece),
        accepted_(Clock::now()) {}

  ~Session() override {
    if (res_.stream) res_.stream->connectionEnded();
    becomeIdle();
    if (id_ != 0) core_->forget(id_);
  }

  void start() {
    if (!core_->admit(id_, this->shared_from_this())) return closeSocket();
    if constexpr (kTLS) {
      armUntil(accepted_ + limits().headTime);
      stream_.async_handshake(net::ssl::stream_base::server, [self = self()](error_code ec) {
        if (ec) return self->closeSocket();
        self->awaitRequest();
      });
    } else {
      awaitRequest();
    }
  }

  void closeWhenIdle() override {
    net::post(stream_.get_executor(), [self = self()] {
      if (!self->busy_) return self->closeSocket();
      self->closeAfter_ = true;
    });
  }

  void closeNow() override {
    net::post(stream_.get_executor(), [self = self()] { self->closeSocket(); });
  }

  void closeIfOverdue(Clock::time_point now) override {
    if (deadline_.load(std::memory_order_relaxed) > now.time_since_epoch().count()) return;
    net::post(stream_.get_executor(), [self = self(), now] {
      // It may have moved on meanwhile and have a new deadline.
      if (self->deadline_.load(std::memory_order_relaxed) <= now.time_since_epoch().count()) {
        self->closeSocket();
      }
    });
  }

 private:
  std::shared_ptr<Session> self() { return this->shared_from_this(); }
  const ServerLimits& limits() const { return core_->limits; }
  tcp::socket& socket() { return beast::get_lowest_layer(stream_); }

  // ---- deadlines, enforced by the server's sweep

  void armUntil(Clock::time_point deadline) {
    deadline_.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
  }

  void armFor(std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return disarm();
    armUntil(Clock::now() + limit);
  }

  void disarm() { deadline_.store(kNoDeadline, std::memory_order_relaxed); }

  Clock::time_point requestDeadline(Clock::time_point other) const {
    if (limits().requestTime.count() <= 0) return other;
    return std::min(other, headStart_ + limits().requestTime);
  }

  // ---- busy/idle bookkeeping for stop()

  void becomeBusy() {
    if (busy_) return;
    busy_ = true;
    core_->busy();
  }

  void becomeIdle() {
    if (!busy_) return;
    busy_ = false;
    core_->idle();
  }

  // ---- the request head

  void awaitRequest() {
    becomeIdle();
    if (closeAfter_ || core_->stopping()) return closeSocket();
    if (buffer_.size() > 0) return readHead();
    if (buffer_.capacity() > kIdleCapacity) buffer_.shrink_to_fit();
    std::vector<char>().swap(piece_);
    if (firstRequest_) {
      armUntil(accepted_ + limits().headTime);
    } else {
      armFor(limits().idleTime);
    }
    stream_.async_read_some(buffer_.prepare(kFirstRead), [self = self()](error_code ec, size_t n) {
      if (ec) return self->closeSocket();
      self->buffer_.commit(n);
      self->readHead();
    });
  }

  void readHead() {
    becomeBusy();
    headStart_ = firstRequest_ ? accepted_ : Clock::now();
    firstRequest_ = false;
    armUntil(requestDeadline(headStart_ + limits().headTime));
    head_.emplace();
    head_->header_limit(static_cast<std::uint32_t>(limits().headBytes));
    head_->body_limit(boost::none);  // each route sets its own, once the head is routed
    http::async_read_header(stream_, buffer_, *head_,
                            [self = self()](error_code ec, size_t) { self->onHead(ec); });
  }

  void onHead(error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      return refuse(431, "431 Request Header Fields Too Large");
    }
    if (ec)
      return isHTTPError(ec) && !isEndOfInput(ec) ? refuse(400, "400 Bad Request") : closeSocket();
    takeHead();
    if (!framingIsUnambiguous(req_) || !parseTarget(req_)) return refuse(400, "400 Bad Request");
    plan();
  }

  void takeHead() {
    const auto& msg = head_->get();
    req_ = Request();
    req_.method = std::string(msg.method_string());
    req_.target = std::string(msg.target());
    for (const auto& field : msg) {
      req_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    req_.tls = kTLS;
    error_code ec;
    req_.peerAddress = socket().remote_endpoint(ec).address().to_string();
    keepAlive_ = msg.keep_alive();
    hasBody_ = head_->chunked() || head_->content_length().value_or(0) > 0;
  }

  void plan() {
    res_ = Response();
    std::weak_ptr<Session> weak = self();
    res_.streamStarted = [weak] {
      if (auto s = weak.lock()) net::post(s->stream_.get_executor(), [s] { s->startStreaming(); });
    };
    plan_ = planRequest(core_->site, req_, res_);
    if (plan_.route == nullptr) {
      // The body, if any, stays unread: the connection cannot carry another request.
      if (hasBody_) closeAfter_ = true;
      return sendResponse();
    }
    receiveBody();
  }

  // ---- the body

  void receiveBody() {
    received_ = ReceivedBody();
    kept_ = seen_ = 0;
    if (!hasBody_) return runHandler();
    if (plan_.route->limit.spool) {
      Result<std::unique_ptr<SpoolFile>> file = SpoolFile::Create();
      if (!file.ok()) return failRequest(file.error().message());
      received_.file = std::move(file.value());
    }
    body_.emplace(std::move(*head_));
    body_->body_limit(boost::none);
    if (!equalsIgnoringCase(req_.header("Expect"), "100-continue")) return readBodyPiece();
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    net::async_write(stream_, net::buffer(kContinue), [self = self()](error_code ec, size_t) {
      if (ec) return self->closeSocket();
      self->readBodyPiece();
    });
  }

  // The buffer bodies are read into, held only while needed: idle connections
  // must stay small.
  net::mutable_buffer piece() {
    if (piece_.empty()) piece_.resize(kBodyPiece);
    return net::buffer(piece_);
  }

  void readBodyPiece() {
    piece();
    auto& body = body_->get().body();
    body.data = piece_.data();
    body.size = piece_.size();
    body.more = true;
    armUntil(requestDeadline(Clock::now() + limits().bodyPause));
    http::async_read_some(stream_, buffer_, *body_,
                          [self = self()](error_code ec, size_t) { self->onBodyPiece(ec); });
  }

  void onBodyPiece(error_code ec) {
    if (ec == http::error::need_buffer) ec = {};
    if (closed_) return;  // a time limit or stop() ended the connection
    size_t got = piece_.size() - body_->get().body().size;
    Status kept = keepBodyBytes(std::string_view(piece_.data(), got));
    if (!kept.ok()) return failRequest(kept.error().message());
    if (ec) {
      // Broken framing, or the client left: the handler sees a body cut short
      // (and rolls back what it began); nothing more is read here.
      received_.cutShort = true;
      closeAfter_ = true;
    }
    if (received_.cutShort || received_.tooLarge || closeAfter_ || body_->is_done()) {
      return runHandler();
    }
    readBodyPiece();
  }

  // Keeps what the route reads and drops the rest. Past a hard limit the body is
  // too large; past the drain allowance the rest is left unread and the
  // connection closes after the answer.
  Status keepBodyBytes(std::string_view bytes) {
    const BodyLimit& limit = plan_.route->limit;
    seen_ += bytes.size();
    std::string_view keep = bytes.substr(0, std::min<uint64_t>(bytes.size(), limit.bytes - kept_));
    kept_ += keep.size();
    if (limit.hard && seen_ > limit.bytes) {
      received_.tooLarge = true;
      closeAfter_ = true;
    } else if (seen_ - kept_ > kDrainAllowance) {
      closeAfter_ = true;
    }
    if (keep.empty()) return OkStatus();
    if (received_.file) return received_.file->append(keep);
    received_.bytes.append(keep);
    return OkStatus();
  }

  // ---- the handler

  void runHandler() {
    disarm();
    head_.reset();
    body_.reset();
    if (plan_.route->quick) {
      invokeHandler();
      return afterHandler();
    }
    if (answeredAtOnce()) return afterHandler();
    core_->workers.post([self = self()] {
      self->invokeHandler();
      net::post(self->stream_.get_executor(), [self] { self->afterHandler(); });
    });
  }

  void invokeHandler() {
    RequestBody body(std::move(received_));
    Exchange ex{req_, res_, body, plan_.rest};
    try {
      plan_.route->handler(ex);
    } catch (...) {
      // A failed random source, or a bug: this one connection goes, the server stays.
      handlerFailed_ = true;
      if (res_.stream) res_.stream->abort();
    }
  }

  bool answeredAtOnce() {
    if (!plan_.route->answerAtOnce) return false;
    RequestBody unread{ReceivedBody()};
    Exchange ex{req_, res_, unread, plan_.rest};
    try {
      return plan_.route->answerAtOnce(ex);
    } catch (...) {
      return false;  // the handler answers instead
    }
  }

  void afterHandler() {
    if (handlerFailed_.exchange(false)) {
      if (res_.stream) return;
      res_ = Response();
      res_.status = 500;
      closeAfter_ = true;
    }
    if (!res_.stream) sendResponse();
  }

  // ---- the answer

  void refuse(int status, const char* text) {
    res_ = Response();
    textResp(res_, status, text);
    req_.method.clear();
    closeAfter_ = true;
    sendResponse();
  }

  void failRequest(const std::string& message) {
    res_ = Response();
    textResp(res_, 500, message);
    closeAfter_ = true;
    sendResponse();
  }

  void sendResponse() {
    bool close = closeAfter_ || !keepAlive_ || res_.closesConnection() || core_->stopping();
    auto msg = std::make_shared<http::response<http::string_body>>();
    msg->version(11);
    msg->result(static_cast<unsigned>(res_.status));
    for (const auto& [name, value] : res_.headers) msg->insert(name, value);
    size_t length = res_.body.size();
    if (req_.method != "HEAD") msg->body() = std::move(res_.body);
    msg->content_length(length);
    if (close) msg->set(http::field::connection, "close");
    armFor(limits().writeTime);
    http::async_write(stream_, *msg, [self = self(), msg, close](error_code ec, size_t) {
      self->disarm();
      if (ec) return self->closeSocket();
      if (close) return self->lingerAndClose();
      self->awaitRequest();
    });
  }

  // ---- streamed answers: always the last on their connection

  void startStreaming() {
    if (closed_) return res_.stream->connectionEnded();
    auto head = std::make_shared<http::response<http::empty_body>>();
    head->version(11);
    head->result(static_cast<unsigned>(res_.status));
    for (const auto& [name, value] : res_.headers) head->insert(name, value);
    head->chunked(true);
    head->set(http::field::connection, "close");
    auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*head);
    http::async_write_header(stream_, *serializer,
                             [self = self(), head, serializer](error_code ec, size_t) {
                               if (ec) return self->closeSocket();
                               self->headSent_ = true;
                               self->drainReads();  // notices at once when the reader goes away
                               std::weak_ptr<Session> weak = self;
                               self->res_.stream->attach([weak] {
                                 if (auto s = weak.lock())
                                   net::post(s->stream_.get_executor(), [s] { s->pumpStream(); });
                               });
                             });
  }

  void pumpStream() {
    if (!headSent_ || writing_ || closed_) return;
    ResponseStream::Pending pending = res_.stream->take();
    if (pending.aborted) return closeSocket();
    streamFinishing_ = streamFinishing_ || pending.finished;
    if (!pending.data.empty()) {
      auto data = std::make_shared<std::string>(std::move(pending.data));
      writing_ = true;
      net::async_write(stream_, http::make_chunk(net::buffer(*data)),
                       [self = self(), data](error_code ec, size_t) {
                         self->writing_ = false;
                         if (ec) return self->closeSocket();
                         self->res_.stream->sent(data->size());
                         self->pumpStream();
                       });
    } else if (streamFinishing_) {
      writing_ = true;
      net::async_write(stream_, http::make_chunk_last(), [self = self()](error_code ec, size_t) {
        self->writing_ = false;
        if (ec) return self->closeSocket();
        self->lingerAndClose();
      });
    }
  }

  // ---- closing

  // Ends our side after the answer, then reads and drops what the client still
  // sends for a moment, so that our answer is not lost to a reset.
  void lingerAndClose() {
    becomeIdle();
    error_code ec;
    socket().shutdown(tcp::socket::shutdown_send, ec);
    armFor(std::chrono::duration_cast<std::chrono::milliseconds>(kLinger));
    drainReads();
  }

  void drainReads() {
    if (draining_ || closed_) return;
    draining_ = true;
    stream_.async_read_some(piece(), [self = self()](error_code ec, size_t n) {
      self->draining_ = false;
      self->drained_ += n;
      if (ec || self->drained_ > kDrainAllowance) return self->closeSocket();
      self->drainReads();
    });
  }

  void closeSocket() {
    if (closed_) return;
    closed_ = true;
    disarm();
    error_code ec;
    socket().shutdown(tcp::socket::shutdown_both, ec);
    socket().close(ec);
    if (res_.stream) res_.stream->connectionEnded();
    becomeIdle();
  }

  std::shared_ptr<HttpServer::Core> core_;
  Stream stream_;
  std::atomic<Clock::rep> deadline_{kNoDeadline};
  beast::flat_buffer buffer_;
  std::vector<char> piece_;  // only while a body or the tail of a connection is read
  Clock::time_point accepted_, headStart_;
  uint64_t id_ = 0;

  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::buffer_body>> body_;
  Request req_;
  Response res_;
  RequestPlan plan_;
  ReceivedBody received_;
  uint64_t kept_ = 0, seen_ = 0, drained_ = 0;
  std::atomic<bool> handlerFailed_{false};

  bool firstRequest_ = true, keepAlive_ = true, hasBody_ = false, closeAfter_ = false;
  bool busy_ = false, closed_ = false, headSent_ = false, writing_ = false, draining_ = false;
  bool streamFinishing_ = false;
};

}  // namespace

void startConnection(std::shared_ptr<HttpServer::Core> core, tcp::socket socket) {
  error_code ec;
  socket.set_option(tcp::no_delay(true), ec);  // small answers must not wait for delayed ACKs
  if (core->tls) {
    auto& context = *core->tls;
    std::make_shared<Session<TLSStream>>(std::move(core), TLSStream(std::move(socket), context))
        ->start();
  } else {
    std::make_shared<Session<tcp::socket>>(std::move(core), std::move(socket))->start();
  }
}
