/*
 * Decides whether a request may reach the phone-facing server and, when it may, adds the security
 * headers to the answer. A loopback-only listener accepts only loopback peers that name the
 * listener address or the base URL's host. Other listeners require the exact expected Host, then
 * either a LAN peer over the mode's transport or TLS. Each refusal answers 403 in plain text and
 * closes the connection.
 */
#include "phonelink/phone_guard.h"

#include "http/exchange.h"
#include "phonelink/phone_relay.h"

namespace {

constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// Returns false so a guard can end with `return refuse(...)`.
bool refuse(Response& res, const char* message) {
  textResp(res, 403, message);
  // The body, if any, stays unread; the connection cannot carry another request.
  setHeader(res, "Connection", "close");
  return false;
}

bool hostIs(const Request& req, const std::string& expected) {
  // Exactly one Host header: two identical ones are refused too.
  return req.headerCount("Host") == 1 && req.header("Host") == expected;
}

std::string withoutScheme(const std::string& url, const std::string& scheme) {
  // rfind from position 0 matches only a prefix, so the scheme is removed only at the start.
  return url.rfind(scheme, 0) == 0 ? url.substr(scheme.size()) : url;
}

bool loopbackPeer(const std::string& peer) {
  std::optional<IPBytes> ip = parseIP(peer);
  if (!ip) return false;
  // Any 127.x.x.x counts for IPv4; for IPv6 only ::1 does.
  if (ip->size() == 4) return (*ip)[0] == 127;
  return *ip == IPBytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
}

// The loopback-only server of mode "tailnet": the local Tailscale service
// forwards the phone's requests with the tailnet name as Host.
bool guardLoopbackOnly(const PhoneServerConfig& config, const Request& req, Response& res) {
  if (!loopbackPeer(req.peerAddress)) return refuse(res, "loopback only");
  if (!hostIs(req, config.listenerAddress) &&
      !hostIs(req, withoutScheme(config.baseURL, "https://"))) {
    return refuse(res, "host");
  }
  return true;
}

bool guardDirect(const PhoneServerConfig& config, const Request& req, Response& res) {
  bool trusted = config.mode == kModeLANTrustedHTTPS;
  std::string host = trusted ? withoutScheme(config.baseURL, "https://") : config.listenerAddress;
  if (!hostIs(req, host)) return refuse(res, "Host");
  if (config.mode == kModeLANEasy || trusted) {
    // `req.tls != trusted` makes lan_easy require plain HTTP and the trusted mode require TLS, so
    // HTTPS on lan_easy is refused as well.
    if (!isLANPeer(config, req.peerAddress) || req.tls != trusted) {
      return refuse(res, "same LAN / HTTPS required");
    }
  } else if (!req.tls) {
    return refuse(res, "HTTPS required");
  }
  return true;
}

}  // namespace

bool isLANPeer(const PhoneServerConfig& config, const std::string& peer) {
  if (config.mode != kModeLANEasy && config.mode != kModeLANTrustedHTTPS) return false;
  std::optional<IPBytes> ip = parseIP(peer);
  // Without a recorded binding no peer counts as on the LAN.
  if (!ip || !config.lanBinding || !networkContains(config.lanBinding->network, *ip)) return false;
  int64_t index = config.lanBinding->interfaceIndex;
  // Interface index 0 lets the prefix alone decide; otherwise the binding is checked against the
  // machine's interfaces again.
  return index == 0 || currentLANBindingValid(index, config.lanLocalIP, config.lanBinding->network);
}

bool phoneGuard(const PhoneServerConfig& config, const Request& req, Response& res) {
  bool allowed =
      config.loopbackOnly ? guardLoopbackOnly(config, req, res) : guardDirect(config, req, res);
  if (!allowed) return false;
  // Headers are added only to requests that pass; a refusal carries just its text and Connection:
  // close.
  setHeader(res, "X-Content-Type-Options", "nosniff");
  setHeader(res, "X-Frame-Options", "DENY");
  setHeader(res, "Referrer-Policy", "no-referrer");
  setHeader(res, "Cache-Control", "no-store");
  setHeader(res, "Content-Security-Policy", kContentSecurityPolicy);
  return true;
}
