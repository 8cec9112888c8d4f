/*
 * Tests phoneGuard on hand-built configurations and requests in each connection mode. The helpers
 * build a bare config, a LAN config with a /24 binding, and a one-Host request; refusal reduces a
 * guarded answer to its message or "". The cases check Host matching, peer location, transport and
 * the headers added to a passing answer.
 */
#include "phonelink/phone_guard.h"

#include <gtest/gtest.h>

#include "phonelink/phone_relay.h"

namespace {

// A LAN listener whose binding has no interface index, so the check needs no
// network of the machine: only the recorded prefix decides.
PhoneServerConfig config(const char* mode, const char* listener, const char* baseURL,
                         bool loopbackOnly = false) {
  // lanBinding stays unset here, so isLANPeer answers false for every peer of such a config.
  PhoneServerConfig c;
  c.mode = mode;
  c.listenerAddress = listener;
  c.baseURL = baseURL;
  c.loopbackOnly = loopbackOnly;
  return c;
}

PhoneServerConfig lanConfig(const char* mode, const char* baseURL) {
  PhoneServerConfig c = config(mode, "192.168.77.1:62105", baseURL);
  c.lanLocalIP = "192.168.77.1";
  c.lanBinding = LANBinding{*networkOf(*parseIP("192.168.77.1"), {255, 255, 255, 0}), 0};
  return c;
}

Request request(const std::string& host, const std::string& peer, bool tls) {
  Request r;
  r.method = "GET";
  r.headers = {{"Host", host}};
  r.peerAddress = peer;
  r.tls = tls;
  return r;
}

// The refusal text ("" when the request passes).
std::string refusal(const PhoneServerConfig& c, const Request& r) {
  Response res;
  if (phoneGuard(c, r, res)) return "";
  EXPECT_EQ(res.status, 403);
  // Drops the body's last character, so only the refusal message is compared.
  return res.body.substr(0, res.body.size() - 1);
}

}  // namespace

TEST(PhoneGuard, LANEasyWantsItsOwnHostAPeerInsideThePrefixAndPlainHTTP) {
  PhoneServerConfig c = lanConfig(kModeLANEasy, "http://192.168.77.1:62105");
  const std::string host = "192.168.77.1:62105";
  EXPECT_EQ(refusal(c, request(host, "192.168.77.2", false)), "");
  // An IPv4-mapped IPv6 peer inside the prefix passes like the plain IPv4 form.
  EXPECT_EQ(refusal(c, request(host, "::ffff:192.168.77.200", false)), "");
  // The Host must match exactly: the address without its port, or a name for the same machine, is
  // refused.
  EXPECT_EQ(refusal(c, request("192.168.77.1", "192.168.77.2", false)), "Host");
  EXPECT_EQ(refusal(c, request("localhost:62105", "192.168.77.2", false)), "Host");
  EXPECT_EQ(refusal(c, request(host, "192.168.78.2", false)), "same LAN / HTTPS required");
  EXPECT_EQ(refusal(c, request(host, "10.77.0.2", false)), "same LAN / HTTPS required");
  // TLS is refused in lan_easy, under the same message as a peer outside the prefix.
  EXPECT_EQ(refusal(c, request(host, "192.168.77.2", true)), "same LAN / HTTPS required");
  Request twoHosts = request(host, "192.168.77.2", false);
  twoHosts.headers.push_back({"Host", host});
  EXPECT_EQ(refusal(c, twoHosts), "Host");
}

TEST(PhoneGuard, TheOtherModesCheckTheirTransportAndHost) {
  PhoneServerConfig trusted = lanConfig(kModeLANTrustedHTTPS, "https://pc.example.jp:62106");
  EXPECT_EQ(refusal(trusted, request("pc.example.jp:62106", "192.168.77.2", true)), "");
  EXPECT_EQ(refusal(trusted, request("pc.example.jp:62106", "192.168.77.2", false)),
            "same LAN / HTTPS required");
  // In the trusted mode the listener's own address is not an accepted Host.
  EXPECT_EQ(refusal(trusted, request("192.168.77.1:62105", "192.168.77.2", true)), "Host");

  PhoneServerConfig lan = config(kModeLAN, "192.168.77.1:62102", "https://192.168.77.1:62102");
  // Mode "lan" has no LAN check: a peer from another network passes with TLS.
  EXPECT_EQ(refusal(lan, request("192.168.77.1:62102", "10.0.0.5", true)), "");
  EXPECT_EQ(refusal(lan, request("192.168.77.1:62102", "10.0.0.5", false)), "HTTPS required");

  PhoneServerConfig tailnet =
      config(kModeTailnet, "127.0.0.1:62103", "https://pc.tail1.ts.net:62104", true);
  // Both the tailnet name from the base URL and the listener address are accepted as Host.
  EXPECT_EQ(refusal(tailnet, request("pc.tail1.ts.net:62104", "127.0.0.1", false)), "");
  EXPECT_EQ(refusal(tailnet, request("127.0.0.1:62103", "127.0.0.1", false)), "");
  EXPECT_EQ(refusal(tailnet, request("127.0.0.1:62103", "192.168.77.2", false)), "loopback only");
  // The loopback guard's Host refusal is lower-case "host", unlike the direct guard's "Host".
  EXPECT_EQ(refusal(tailnet, request("evil.example:62104", "127.0.0.1", false)), "host");
}

TEST(PhoneGuard, PassedRequestsCarryTheSecurityHeaders) {
  PhoneServerConfig c = lanConfig(kModeLANEasy, "http://192.168.77.1:62105");
  Response res;
  // A passing request still gets its headers written to the response.
  ASSERT_TRUE(phoneGuard(c, request("192.168.77.1:62105", "192.168.77.2", false), res));
  EXPECT_EQ(res.get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(res.get("X-Frame-Options"), "DENY");
  EXPECT_EQ(res.get("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(res.get("Cache-Control"), "no-store");
  EXPECT_EQ(res.get("Content-Security-Policy"),
            "default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'self'; "
            "base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
}
