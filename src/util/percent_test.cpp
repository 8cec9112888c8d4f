#include "util/percent.h"

#include <gtest/gtest.h>

TEST(Percent, QueryUnescape) {
  EXPECT_EQ(queryUnescape("a+b%2Fc%e3%81%82"), "a b/c\xE3\x81\x82");
  EXPECT_EQ(queryUnescape(""), "");
  for (const char* bad : {"%", "%4", "a%zz", "%g0"}) {
    EXPECT_EQ(queryUnescape(bad), std::nullopt) << bad;
  }
}
