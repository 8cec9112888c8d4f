/*
 * Table of host names, each with whether validTrustedHostname must accept it. It covers every rule
 * on both sides of its limit: case, separators, label count, label length and form, reserved top
 * labels, IP literals and total length.
 */
#include "phonelink/trusted_hostname.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TrustedHostname, Rules) {
  struct Case {
    std::string name;
    bool valid;
  };
  // 63 characters is the longest accepted label; the 64-character one below is refused.
  std::string label63(63, 'a');
  // The two long names have four labels and three dots: 63+63+63+62+3 is 254 characters, one over
  // the limit, and 63+63+63+61+3 is exactly 253, which is accepted. The hyphenated top label
  // "xn--p1ai" passes because hyphens are allowed inside a label, and the non-ASCII bytes fail
  // because they are outside [a-z0-9-].
  std::vector<Case> cases = {
      {"phone.example.com", true},
      {"pc-1.office.example.co.jp", true},
      {"a.b.cd", true},
      {"x1.example.xn--p1ai", true},
      {label63 + ".example.com", true},
      {"Phone.example.com", false},        // capital letter
      {"phone.example.com:62106", false},  // port
      {"phone.example.com.", false},       // trailing dot: empty label
      {"example.com", false},              // two labels
      {"phone.office.local", false},       // reserved last label
      {"phone.office.test", false},
      {"phone.office.internal", false},
      {"phone.office.localhost", false},
      {"phone.office.invalid", false},
      {"phone.example.c", false},  // one-character last label
      {"phone..example.com", false},
      {"-phone.example.com", false},
      {"phone-.example.com", false},
      {"ph_one.example.com", false},
      {"phone.example.com/x", false},
      {"user@phone.example.com", false},
      {"phone example.com", false},
      {"phone.example.com?", false},
      {"phone.example.com#", false},
      {"phone\\.example.com", false},
      {"192.168.77.1", false},
      {"::ffff:192.168.77.1", false},
      {std::string(64, 'a') + ".example.com", false},
      {label63 + "." + label63 + "." + label63 + "." + std::string(62, 'a'), false},  // 254
      {label63 + "." + label63 + "." + label63 + "." + std::string(61, 'a'), true},   // 253
      {"", false},
      {"ph\xC3\xB6ne.example.com", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE above puts the failing name into the message.
    EXPECT_EQ(validTrustedHostname(c.name), c.valid);
  }
}

}  // namespace
