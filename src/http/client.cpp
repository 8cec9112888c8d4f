#include "http/client.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

}  // namespace

std::string ClientReply::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (equalsIgnoringCase(k, name)) return v;
  }
  return std::string();
}

class HttpClient::Impl {
 public:
  Impl(std::string host, int port, std::chrono::milliseconds limit)
      : host_(std::move(host)), port_(port), limit_(limit) {}

  Result<ClientReply> send(const ClientRequest& request) {
    bool fresh = !socket_.is_open();
    Result<ClientReply> reply = attempt(request);
    // A kept connection the server has closed meanwhile: once more on a new one.
    if (!reply.ok() && !fresh && !timedOut_) {
      close();
      reply = attempt(request);
    }
    if (!reply.ok()) close();
    return reply;
  }

 private:
  Result<ClientReply> attempt(const ClientRequest& request) {
    io_.restart();
    timedOut_ = false;
    error_code failure;
    std::optional<ClientReply> reply;
    net::steady_timer timer(io_, limit_);
    timer.async_wait([&](error_code ec) {
      if (ec) return;
      timedOut_ = true;
      error_code ignored;
      socket_.close(ignored);
    });
    auto finish = [&](error_code ec) {
      failure = ec;
      timer.cancel();
    };
    auto exchange = [&] {
      message_ = buildMessage(request);
      http::async_write(socket_, message_, [&](error_code ec, size_t) {
        if (ec) return finish(ec);
        readReply(request.method == "HEAD", request.bodyLimit, reply, finish);
      });
    };
    if (socket_.is_open()) {
      exchange();
    } else {
      error_code ec;
      tcp::endpoint endpoint(net::ip::make_address(host_, ec), static_cast<unsigned short>(port_));
      if (ec) return Error("bad address " + host_ + ": " + ec.message());
      socket_.async_connect(endpoint, [&](error_code e) {
        if (e) return finish(e);
        error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        exchange();
      });
    }
    io_.run();
    if (timedOut_) return Error("timeout");
    if (failure || !reply) return Error(failure ? failure.message() : "no answer");
    return std::move(*reply);
  }

  http::request<http::string_body> buildMessage(const ClientRequest& request) {
    http::request<http::string_body> msg;
    msg.method_string(request.method);
    msg.target(request.target);
    msg.version(11);
    bool hasHost = false;
    for (const auto& [name, value] : request.headers) {
      msg.insert(name, value);
      hasHost = hasHost || equalsIgnoringCase(name, "Host");
    }
    if (!hasHost) msg.set(http::field::host, host_ + ":" + std::to_string(port_));
    msg.body() = request.body;
    if (!request.body.empty() || request.method != "GET") msg.prepare_payload();
    return msg;
  }

  template <class Finish>
  void readReply(bool head, size_t bodyLimit, std::optional<ClientReply>& reply, Finish finish) {
    parser_.emplace();
    parser_->skip(head);  // the answer to HEAD announces a body it does not carry
    parser_->body_limit(boost::none);
    parser_->header_limit(1024 * 1024);
    http::async_read_header(
        socket_, buffer_, *parser_, [&, bodyLimit, finish](error_code ec, size_t) {
          if (ec) return finish(ec);
          reply.emplace();
          reply->status = static_cast<int>(parser_->get().result_int());
          for (const auto& f : parser_->get()) {
            reply->headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
          }
          keepAlive_ = parser_->get().keep_alive();
          readBody(bodyLimit, *reply, finish);
        });
  }

  template <class Finish>
  void readBody(size_t bodyLimit, ClientReply& reply, Finish finish) {
    if (parser_->is_done()) return done(reply, finish);
    auto& body = parser_->get().body();
    body.data = piece_;
    body.size = sizeof piece_;
    http::async_read_some(socket_, buffer_, *parser_,
                          [&, bodyLimit, finish](error_code ec, size_t) {
                            if (ec == http::error::need_buffer) ec = {};
                            size_t got = sizeof piece_ - parser_->get().body().size;
                            size_t room = bodyLimit - std::min(bodyLimit, reply.body.size());
                            reply.body.append(piece_, std::min(got, room));
                            if (ec == http::error::end_of_stream && parser_->is_done()) ec = {};
                            if (ec) return finish(ec);
                            if (reply.body.size() >= bodyLimit) {
                              keepAlive_ = false;
                              return done(reply, finish);
                            }
                            readBody(bodyLimit, reply, finish);
                          });
  }

  template <class Finish>
  void done(ClientReply&, Finish finish) {
    if (!keepAlive_) close();
    finish(error_code());
  }

  void close() {
    error_code ignored;
    socket_.close(ignored);
    buffer_.consume(buffer_.size());
  }

  std::string host_;
  int port_;
  std::chrono::milliseconds limit_;
  net::io_context io_;
  tcp::socket socket_{io_};
  beast::flat_buffer buffer_;
  http::request<http::string_body> message_;
  std::optional<http::response_parser<http::buffer_body>> parser_;
  char piece_[16 * 1024];
  bool keepAlive_ = true;
  bool timedOut_ = false;

 public:
  ~Impl() { close(); }
};

HttpClient::HttpClient(std::string host, int port, std::chrono::milliseconds timeLimit)
    : impl_(std::make_unique<Impl>(std::move(host), port, timeLimit)) {}

HttpClient::~HttpClient() = default;

Result<ClientReply> HttpClient::send(const ClientRequest& request) {
  return impl_->send(request);
}
