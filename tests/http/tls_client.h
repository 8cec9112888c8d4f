// A TLS client for the phone-link tests: one HTTP/1.1 exchange over TLS from
// inside a test namespace, trusting only the root the test gives, with the
// protocol version and ALPN the test asks for, and what the handshake agreed.
#pragma once

#include <string>

#include "netns.h"

namespace testing_app {

struct TLSOffer {
  std::string rootPEM;     // the only trusted root; the peer must verify against it
  std::string verifyName;  // the DNS name or IP address the certificate must carry
  int maxVersion = 0;      // 0: the highest OpenSSL has
  std::string alpn = "http/1.1";
};

struct TLSExchange {
  bool handshake = false;  // false: refused, or the certificate did not verify
  std::string failure;     // why, when it did not
  std::string version;     // "TLSv1.3"
  std::string protocol;    // the ALPN protocol the server chose ("" for none)
  std::string answer;      // everything the server wrote back
};

TLSExchange tlsExchangeFrom(const std::string& netns, const std::string& source,
                            const std::string& host, int port, const TLSOffer& offer,
                            const std::string& request);

// Runs `script` with sh inside `netns` (ip netns exec), stopped after 30 s;
// answers its standard output and standard error together.
std::string shellIn(const std::string& netns, const std::string& script);

}  // namespace testing_app
