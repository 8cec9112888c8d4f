#include "util/percent.h"

#include <gtest/gtest.h>

TEST(Percent, QueryUnescape) {
  EXPECT_EQ(queryUnescape("a+b%2Fc%e3%81%82"), "a b/c\xE3\x81\x82");
  EXPECT_EQ(queryUnescape(""), "");
  for (const char* bad : {"%", "%4", "a%zz", "%g0"}) {
    EXPECT_EQ(queryUnescape(bad), std::nullopt) << bad;
  }
}

TEST(Percent, QueryEscapeRoundTrips) {
  EXPECT_EQ(queryEscape("aZ09-._~ /+あ"), "aZ09-._~%20%2F%2B%E3%81%82");
  const std::string every = [] {
    std::string s;
    for (int c = 0; c < 256; ++c) s.push_back(static_cast<char>(c));
    return s;
  }();
  EXPECT_EQ(queryUnescape(queryEscape(every)), every);
}
