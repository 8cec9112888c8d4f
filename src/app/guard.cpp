#include "app/guard.h"

#include "http/exchange.h"
#include "util/token.h"

namespace {

bool refuse(Response& res, const char* message) {
  textResp(res, 403, message);
  // The body, if any, stays unread; the connection cannot carry another request.
  setHeader(res, "Connection", "close");
  return false;
}

}  // namespace

bool localUIGuard(const GuardValues& values, const Request& req, Response& res) {
  if (req.headerCount("Host") != 1 || req.header("Host") != values.localHost) {
    return refuse(res, "invalid local host");
  }
  if (req.hasHeader("Origin") && req.header("Origin") != values.origin) {
    return refuse(res, "cross-origin request denied");
  }
  if (req.header("Sec-Fetch-Site") == "cross-site") {
    return refuse(res, "cross-site request denied");
  }
  setHeader(res, "X-Content-Type-Options", "nosniff");
  setHeader(res, "X-Frame-Options", "DENY");
  setHeader(res, "Referrer-Policy", "no-referrer");
  setHeader(res, "Cache-Control", "no-store");
  return true;
}

bool tokenGuard(const std::string& token, const Request& req, Response& res) {
  if (constantTimeEquals(req.header("X-Preview-Token"), token)) return true;
  errorResp(res, 403, "認証エラー");
  return false;
}
