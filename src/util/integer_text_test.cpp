#include "util/integer_text.h"

#include <gtest/gtest.h>

TEST(ParseInt64, AcceptsOnlyWholeSignedDecimals) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-5", -5},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseInt64(c.text), c.want) << c.text;
}
