#include "http/exchange.h"

#include <sstream>

namespace {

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

// The decoder's own words without its "[json.exception.kind.NNN] " prefix.
std::string decoderMessage(const nlohmann::json::exception& e) {
  std::string text = e.what();
  size_t end = text.find("] ");
  return text.rfind("[json.exception.", 0) == 0 && end != std::string::npos ? text.substr(end + 2)
                                                                            : text;
}

}  // namespace

Status RequestBody::stream(const std::function<bool(std::string_view)>& sink) {
  bool more = true;
  if (!received_.file) {
    if (!received_.bytes.empty()) more = sink(received_.bytes);
  } else {
    char buffer[64 * 1024];
    while (more) {
      long long n = received_.file->read(buffer, sizeof buffer);
      if (n < 0) return Error("read request body: I/O error");
      more = n > 0 && sink(std::string_view(buffer, size_t(n)));
    }
  }
  if (received_.tooLarge) return Error(kBodyTooLarge);
  if (received_.cutShort) return Error("unexpected EOF");
  return OkStatus();
}

Result<std::string> RequestBody::readAll() {
  bool whole = !received_.tooLarge && !received_.cutShort;
  if (!received_.file && whole) return std::move(received_.bytes);
  std::string body;
  Status st = stream([&](std::string_view chunk) {
    body.append(chunk);
    return true;
  });
  if (!st.ok()) return st.error();
  return body;
}

void jsonResp(Response& res, int status, const JSON& value) {
  res.status = status;
  res.set("Content-Type", "application/json; charset=utf-8");
  res.set("Cache-Control", "no-store");
  res.body = encodeJSON(value);
}

void errorResp(Response& res, int status, const std::string& message) {
  JSON body;
  body["error"] = message;
  jsonResp(res, status, body);
}

void textResp(Response& res, int status, const std::string& message) {
  res.status = status;
  res.set("Content-Type", "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.body = message + "\n";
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
  } catch (const nlohmann::json::exception& e) {
    // A number beyond the double range and the like: bad input all the same.
    return Error(decoderMessage(e));
  }
  return value;
}
