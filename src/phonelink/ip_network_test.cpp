/*
 * Tests ip_network's parsing, canonical text, private-range check and prefix masking. Each
 * spelling of an address maps to one text or is refused. IPv4-mapped IPv6 addresses count as their
 * IPv4 bytes. Containment compares masked bytes of equal length.
 */
#include "phonelink/ip_network.h"

#include <gtest/gtest.h>

TEST(IPAddressText, EverySpellingOfAnAddressHasOneCanonicalForm) {
  // "" as the expected value means canonicalIP refuses the text. Refused forms include
  // leading-zero, short, hex, bracketed, zoned and port-carrying spellings.
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.77.2", "192.168.77.2"},
      {"::ffff:192.168.77.2", "192.168.77.2"},
      {"FE80:0:0:0:0:0:0:1", "fe80::1"},
      {"::1", "::1"},
      {"192.168.077.2", ""},  // a leading zero reads differently elsewhere
      {"192.168.77", ""},
      {"192.168.77.256", ""},
      {"fe80::1%eth0", ""},
      {"", ""},
      {"localhost", ""},
      {"192.168.77.2:62105", ""},
      {"0.0.0.0", "0.0.0.0"},
      {"1.2.3.4.5", ""},
      {"1..3.4", ""},
      {"0x7f.0.0.1", ""},
      {"[::1]", ""},
      {"[::1]:62105", ""},
  };
  for (const auto& [text, canonical] : cases) EXPECT_EQ(canonicalIP(text), canonical) << text;
}

TEST(PrivateIPv4, OnlyTheThreePrivateRangesCount) {
  const std::pair<const char*, bool> cases[] = {
      {"10.0.0.1", true},       {"10.255.255.255", true}, {"172.16.0.1", true},
      {"172.31.255.254", true}, {"172.15.0.1", false},    {"172.32.0.1", false},
      {"192.168.0.1", true},    {"192.169.0.1", false},   {"169.254.1.1", false},
      {"8.8.8.8", false},       {"127.0.0.1", false},     {"::ffff:10.1.2.3", true},
      {"fd00::1", false},
  };
  for (const auto& [text, isPrivate] : cases) {
    // parseIP is dereferenced directly, so every case must be a valid address text.
    EXPECT_EQ(privateIPv4(*parseIP(text)), isPrivate) << text;
  }
}

TEST(IPNetworkPrefix, MasksAndContainsByBytes) {
  IPBytes mask24{255, 255, 255, 0};
  std::optional<IPNetwork> lan = networkOf(*parseIP("192.168.77.1"), mask24);
  ASSERT_TRUE(lan);
  EXPECT_EQ(ipText(lan->address), "192.168.77.0");
  EXPECT_TRUE(networkContains(*lan, *parseIP("192.168.77.200")));
  // The mapped form reduces to 4 bytes, so it falls inside the IPv4 prefix.
  EXPECT_TRUE(networkContains(*lan, *parseIP("::ffff:192.168.77.9")));
  EXPECT_FALSE(networkContains(*lan, *parseIP("192.168.78.2")));
  EXPECT_FALSE(networkContains(*lan, *parseIP("fe80::1")));
  // A 16-byte address against a 4-byte mask has differing lengths, so there is no network.
  EXPECT_FALSE(networkOf(*parseIP("fe80::1"), mask24));
}
