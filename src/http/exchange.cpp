#include "http/exchange.h"

#include <sstream>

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
  } catch (const nlohmann::json::exception& e) {
    return jsonDecodeError(body.value(), e);
  }
  return value;
}
