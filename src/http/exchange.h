// One request on its way through a route: the request as it arrived, the answer
// being built, and the body, already received within the route's limit. Handlers
// of every subsystem see only this, never the server.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/json.h"
#include "http/request.h"
#include "http/response.h"
#include "platform/spool_file.h"
#include "util/result.h"

// How much of a body a route reads. A read limit cuts the body after `bytes` (a
// longer JSON value then ends too early); a hard limit fails the read and closes
// the connection after the answer. bytes == 0: the route reads no body. Bodies
// of routes that `spool` go to a private temporary file as they arrive instead
// of memory, so a slow or large upload holds neither memory nor any lock.
struct BodyLimit {
  size_t bytes = 0;
  bool hard = false;
  bool spool = false;
};

inline constexpr const char* kBodyTooLarge = "http: request body too large";

// The body as the server received it before the handler ran: the bytes the route
// reads, and how the body ended if it did not end well. A reader gets the kept
// bytes first and then the error, as a limited stream reader would.
struct ReceivedBody {
  std::string bytes;                // kept in memory
  std::unique_ptr<SpoolFile> file;  // or spooled
  bool tooLarge = false;            // a hard limit was passed
  bool cutShort = false;            // the framing broke or the client went away mid-body
};

class RequestBody {
 public:
  explicit RequestBody(ReceivedBody received) : received_(std::move(received)) {}

  // The body within the limit. Over a hard limit: "http: request body too large".
  Result<std::string> readAll();

  // Hands the body to `sink` piece by piece; `sink` returning false stops.
  Status stream(const std::function<bool(std::string_view)>& sink);

 private:
  ReceivedBody received_;
};

struct Exchange {
  const Request& req;
  Response& res;
  RequestBody& body;
  // For subtree routes ("/api/lead/"), the part of the path after the pattern.
  std::string rest;

  const std::string& method() const { return req.method; }
  std::string query(const std::string& key) const { return req.param(key); }
  bool hasQuery(const std::string& key) const { return req.hasParam(key); }
  // A request header exactly as sent ("" when absent).
  std::string header(const std::string& name) const { return req.header(name); }
  bool hasHeader(const std::string& name) const { return req.hasHeader(name); }
};

// Sets a response header, replacing any earlier value of it.
inline void setHeader(Response& res, const std::string& key, const std::string& value) {
  res.set(key, value);
}

// The answers every handler writes.
void jsonResp(Response& res, int status, const JSON& value);
void errorResp(Response& res, int status, const std::string& message);
inline void errorResp(Response& res, int status, const Error& e) {
  errorResp(res, status, e.message());
}
// Plain text with the message and a newline, as protocol-level refusals are written.
void textResp(Response& res, int status, const std::string& message);

// Decodes the first JSON value of the body (anything after it is ignored). Errors
// carry the decoder's message ("unexpected EOF", "invalid character ...").
Result<JSON> decodeJSONBody(Exchange& ex);
