/*
 * Table test of trustedDNSPointsOnlyToPC that uses a fake look-up returning a fixed answer
 * whatever the name. Each case gives the expected error message, or "" for acceptance.
 */
#include "phonelink/trusted_dns.h"

#include <gtest/gtest.h>

namespace {

// The answer is captured by value, so every call returns the same result.
AddressLookup answering(Result<std::vector<std::string>> answer) {
  return [answer](const std::string&) { return answer; };
}

TEST(TrustedDNS, TheNameMustPointOnlyAtThePC) {
  const std::string kFailed = "HTTPSドメインの名前解決に失敗しました。LANのDNSを確認してください";
  const std::string kElsewhere = "HTTPSドメインの接続先がこのPCのLANアドレスと一致しません: ";
  using Addresses = std::vector<std::string>;
  struct Case {
    const char* what;
    Result<Addresses> answer;
    std::string pcIP;
    std::string error;  // "" when accepted
  };
  std::vector<Case> cases = {
      {"only the PC", Addresses{"192.168.77.1"}, "192.168.77.1", ""},
      {"the PC twice, once IPv4-mapped", Addresses{"192.168.77.1", "::ffff:192.168.77.1"},
       "192.168.77.1", ""},
      {"the PC and an IPv6 address", Addresses{"192.168.77.1", "fd00::5"}, "192.168.77.1",
       kElsewhere + "fd00::5"},
      {"another LAN address first", Addresses{"192.168.77.9", "192.168.77.1"}, "192.168.77.1",
       kElsewhere + "192.168.77.9"},
      {"no address", Addresses{}, "192.168.77.1", kFailed},
      {"look-up error", Error("lookup phone.example.com: Name or service not known"),
       "192.168.77.1", kFailed},
      {"PC address unknown", Addresses{"192.168.77.1"}, "", "PCのLANアドレスを取得できません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Status checked = trustedDNSPointsOnlyToPC("phone.example.com", c.pcIP, answering(c.answer));
    // Success is mapped to "", so one comparison covers both outcomes.
    EXPECT_EQ(checked.ok() ? "" : checked.error().message(), c.error);
  }
}

}  // namespace
