// One request on its way through a route: the parsed request, the response being
// built, and the body, read within the route's limit. Handlers of every subsystem
// see only this, never the server.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <string_view>

#include "http/json.h"
#include "util/result.h"

// How much of a body a route reads. A read limit cuts the body after `bytes` (a
// longer JSON value then ends too early); a hard limit fails the read and closes
// the connection after the answer. bytes == 0 means the route reads no limit.
// Sets a response header, replacing any earlier value of it.
void setHeader(httplib::Response& res, const std::string& key, const std::string& value);

struct BodyLimit {
  size_t bytes = 0;
  bool hard = false;
};

class RequestBody {
 public:
  using Reader = std::function<bool(const httplib::ContentReceiver&)>;
  RequestBody(const httplib::Request& req, httplib::Response& res, Reader reader, BodyLimit limit)
      : req_(req), res_(res), reader_(std::move(reader)), limit_(limit) {}

  // The body within the limit. Over a hard limit: "http: request body too large".
  Result<std::string> readAll();

  // Hands the body to `sink` chunk by chunk within the limit; `sink` returning
  // false stops reading (the connection then closes after the answer).
  Status stream(const std::function<bool(std::string_view)>& sink);

  // Reads and drops whatever the handler left unread, so the connection can carry
  // the next request; a body too large to drain closes the connection instead.
  void finish();

 private:
  Status pump(const std::function<bool(std::string_view)>& sink);
  void closeConnection() { setHeader(res_, "Connection", "close"); }

  const httplib::Request& req_;
  httplib::Response& res_;
  Reader reader_;
  BodyLimit limit_;
  bool consumed_ = false;
};

inline constexpr const char* kBodyTooLarge = "http: request body too large";

struct Exchange {
  const httplib::Request& req;
  httplib::Response& res;
  RequestBody& body;
  // For subtree routes ("/api/lead/"), the part of the path after the pattern.
  std::string rest;

  const std::string& method() const { return req.method; }
  // A request header exactly as sent ("" when absent).
  std::string header(const std::string& name) const { return req.get_header_value(name.c_str()); }
  bool hasHeader(const std::string& name) const { return req.has_header(name.c_str()); }
  std::string query(const std::string& key) const { return req.get_param_value(key.c_str()); }
  bool hasQuery(const std::string& key) const { return req.has_param(key.c_str()); }
};

// The answers every handler writes.
void jsonResp(httplib::Response& res, int status, const JSON& value);
void errorResp(httplib::Response& res, int status, const std::string& message);
inline void errorResp(httplib::Response& res, int status, const Error& e) {
  errorResp(res, status, e.message());
}
// Plain text with the message and a newline, as protocol-level refusals are written.
void textResp(httplib::Response& res, int status, const std::string& message);

// Decodes the first JSON value of the body (anything after it is ignored). Errors
// carry the decoder's message ("unexpected EOF", "invalid character ...").
Result<JSON> decodeJSONBody(Exchange& ex);
