#include "app/guard.h"

#include "http/exchange.h"
#include "util/token.h"

namespace {

bool refuse(httplib::Response& res, const char* message) {
  textResp(res, 403, message);
  // The body, if any, stays unread; the connection cannot carry another request.
  setHeader(res, "Connection", "close");
  return false;
}

}  // namespace

bool localUIGuard(const GuardValues& values, const httplib::Request& req, httplib::Response& res) {
  if (req.get_header_value("Host") != values.localHost) return refuse(res, "invalid local host");
  if (req.has_header("Origin") && req.get_header_value("Origin") != values.origin) {
    return refuse(res, "cross-origin request denied");
  }
  if (req.get_header_value("Sec-Fetch-Site") == "cross-site") {
    return refuse(res, "cross-site request denied");
  }
  setHeader(res, "X-Content-Type-Options", "nosniff");
  setHeader(res, "X-Frame-Options", "DENY");
  setHeader(res, "Referrer-Policy", "no-referrer");
  setHeader(res, "Cache-Control", "no-store");
  return true;
}

bool tokenGuard(const std::string& token, const httplib::Request& req, httplib::Response& res) {
  if (constantTimeEquals(req.get_header_value("X-Preview-Token"), token)) return true;
  errorResp(res, 403, "認証エラー");
  return false;
}
