// A private LAN for the phone-link tests, built from network namespaces: the PC
// and the phone, each with loopback up, joined by a veth pair with the private
// addresses 192.168.77.1/24 (PC) and 192.168.77.2/24 (phone). The phone side
// also holds further LAN addresses (192.168.77.3 to .9) for "another phone", and
// 10.77.0.2, outside the PC's prefix but routed to it, for "a peer outside the
// LAN". Every socket is opened inside one of these namespaces; nothing touches
// the machine's own network. Everything is removed when the object goes, and
// what a killed earlier run left behind is removed when the next one starts.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "harness.h"

namespace testing_app {

inline constexpr const char* kPCAddress = "192.168.77.1";
inline constexpr const char* kPhoneAddress = "192.168.77.2";
inline constexpr const char* kOutsideAddress = "10.77.0.2";
inline constexpr int kLANEasyPort = 62105;

class TestLAN {
 public:
  TestLAN();
  ~TestLAN();
  TestLAN(const TestLAN&) = delete;

  // False (with the reason) when this machine does not let us create namespaces.
  bool available() const { return why_.empty(); }
  const std::string& whyNot() const { return why_; }

  std::string pc, phone;          // namespace names
  std::string pcLink, phoneLink;  // the two ends of the veth pair

  // Runs `ip` with these arguments inside the PC's namespace; throws on failure.
  void ipInPC(const std::string& args);

 private:
  void build();
  void remove();
  std::string why_;
};

// An HTTP/1.1 exchange from inside namespace `netns`, with the socket bound to
// `source` (any address of that namespace) and the connection closed after the
// answer. `request` is sent exactly as given; the answer is parsed.
Reply rawRequestFrom(const std::string& netns, const std::string& source, const std::string& host,
                     int port, const std::string& request,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The answer as the server wrote it (until it closed or `timeout` passed).
std::string rawExchangeFrom(const std::string& netns, const std::string& source,
                            const std::string& host, int port, const std::string& request,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A socket of `netns` bound to `source` and connected to host:port; -1 on failure.
int connectFrom(const std::string& netns, const std::string& source, const std::string& host,
                int port);

// Parses a raw HTTP answer (status line, headers, body as received).
Reply parseRawReply(const std::string& raw);

// A phone on the test LAN talking to the phone-facing server at 192.168.77.1,
// port 62105 unless told otherwise.
struct Phone {
  std::string netns;
  std::string source = kPhoneAddress;
  int port = kLANEasyPort;
  std::string host{};     // the Host header; "" for the address and port
  std::string rootPEM{};  // non-empty: speak TLS, trusting only this root
  std::string verifyName = kPCAddress;

  Reply get(const std::string& path, const Headers& headers = {}) const;
  Reply post(const std::string& path, const std::string& body, Headers headers = {}) const;
  Reply send(const std::string& method, const std::string& path, const std::string& body,
             const Headers& headers) const;
};

}  // namespace testing_app
