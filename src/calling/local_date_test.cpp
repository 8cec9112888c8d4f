#include "calling/local_date.h"

#include <gtest/gtest.h>

TEST(LocalDate, AcceptsOnlyRealMinutesInTheFixedForm) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"2025-04-01T10:15", true},
      {"2024-02-29T00:00", true},
      {"2025-12-31T23:59", true},
      {"2024-02-30T10:00", false},
      {"2025-02-29T10:00", false},
      {"2025-13-01T10:00", false},
      {"2024-1-05T10:00", false},
      {"2025-04-01T10:15:00", false},
      {"2025-04-01 10:15", false},
      {"2025-04-01T24:00", false},
      {"2025-04-01T10:60", false},
      {"2025-04-00T10:00", false},
      {"", false},
      {"２０２５-04-01T10:15", false},
      {"2025-04-01T1:150", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validLocalDate(c.text), c.valid) << c.text;
}
