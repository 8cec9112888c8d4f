#include "http/exchange.h"

#include <sstream>

namespace {

// The most a read-limited route drains after its limit before it closes the connection.
constexpr size_t kDrainAllowance = 256 * 1024;

std::string describeParseError(const std::string& body, const nlohmann::json::parse_error& e) {
  bool blank = body.find_first_not_of(" \t\r\n") == std::string::npos;
  if (blank) return "EOF";
  // The parser reports the byte after the one it choked on; at or past the end the
  // value was cut short (for example by a route's read limit).
  if (e.byte >= body.size() ||
      std::string(e.what()).find("unexpected end of input") != std::string::npos) {
    return "unexpected EOF";
  }
  size_t at = e.byte > 0 ? e.byte - 1 : 0;
  return std::string("invalid character '") + body[at] + "' in JSON body";
}

}  // namespace

Status RequestBody::pump(const std::function<bool(std::string_view)>& sink) {
  consumed_ = true;
  // A request with neither a length nor chunked encoding has no body (RFC 9112 6.3).
  bool chunked = req_.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
  if (!reader_ || (!req_.has_header("Content-Length") && !chunked)) return OkStatus();
  if (req_.is_multipart_form_data()) {
    // Read the raw bytes: only the routes built for uploads parse multipart bodies.
    auto& headers = const_cast<httplib::Request&>(req_).headers;
    headers.erase("Content-Type");
  }
  bool stopped = false;
  bool ok = reader_([&](const char* data, size_t len) {
    if (!sink(std::string_view(data, len))) {
      stopped = true;
      return false;
    }
    return true;
  });
  if (!ok && !stopped) {
    closeConnection();
    return Error("unexpected EOF");
  }
  if (stopped) closeConnection();
  return OkStatus();
}

Status RequestBody::stream(const std::function<bool(std::string_view)>& sink) {
  size_t total = 0;
  bool tooLarge = false;
  bool cut = false;
  Status st = pump([&](std::string_view chunk) {
    if (limit_.bytes > 0 && total + chunk.size() > limit_.bytes) {
      size_t room = limit_.bytes - total;
      if (limit_.hard) {
        tooLarge = true;
        return false;
      }
      if (room > 0 && !sink(chunk.substr(0, room))) return false;
      total = limit_.bytes;
      cut = true;
      return false;
    }
    total += chunk.size();
    return sink(chunk);
  });
  if (tooLarge) return Error(kBodyTooLarge);
  (void)cut;
  return st;
}

Result<std::string> RequestBody::readAll() {
  std::string body;
  Status st = stream([&](std::string_view chunk) {
    body.append(chunk);
    return true;
  });
  if (!st.ok()) return st.error();
  return body;
}

void RequestBody::finish() {
  if (consumed_) return;
  size_t drained = 0;
  Status st = pump([&](std::string_view chunk) {
    drained += chunk.size();
    return drained <= kDrainAllowance;
  });
  (void)st;
}

void setHeader(httplib::Response& res, const std::string& key, const std::string& value) {
  res.headers.erase(key);
  res.headers.emplace(key, value);
}

void jsonResp(httplib::Response& res, int status, const JSON& value) {
  res.status = status;
  setHeader(res, "Cache-Control", "no-store");
  res.set_content(encodeJSON(value), "application/json; charset=utf-8");
}

void errorResp(httplib::Response& res, int status, const std::string& message) {
  JSON body;
  body["error"] = message;
  jsonResp(res, status, body);
}

void textResp(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  setHeader(res, "X-Content-Type-Options", "nosniff");
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

Result<JSON> decodeJSONBody(Exchange& ex) {
  Result<std::string> body = ex.body.readAll();
  if (!body.ok()) return body.error();
  std::istringstream in(body.value());
  JSON value;
  try {
    in >> value;  // reads the first value only; trailing bytes are ignored
  } catch (const nlohmann::json::parse_error& e) {
    return Error(describeParseError(body.value(), e));
  }
  return value;
}
