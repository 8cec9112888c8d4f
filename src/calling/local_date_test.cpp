#include "calling/local_date.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/local_time.h"

namespace {

// Runs the checks in a fixed zone and restores the process's zone afterwards.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) : change_(setTimeZoneForTesting(std::string(zone))) {}
  ~LocalZone() { setTimeZoneForTesting(change_.previous); }
  // False where the C library cannot follow the zone's daylight-saving rules.
  bool honoured() const { return change_.honoured; }

 private:
  ZoneChange change_;
};

TEST(ValidLocalDate, AcceptsOnlyMinutesThatExist) {
  LocalZone zone("JST-9");
  const char* valid[] = {"2024-02-29T10:00", "2025-12-31T23:59", "2025-01-01T00:00",
                         "1999-07-04T12:30"};
  for (const char* s : valid) EXPECT_TRUE(validLocalDate(s)) << s;
  const char* invalid[] = {"2024-02-30T10:00",    "2025-02-29T10:00",    "2025-13-01T10:00",
                           "2025-00-10T10:00",    "2025-01-00T10:00",    "2025-01-32T10:00",
                           "2025-01-05T24:00",    "2025-01-05T10:60",    "2024-1-05T10:00",
                           "2024-01-05T10:00:00", "2024-01-05 10:00",    "2024-01-05T1a:00",
                           "+024-01-05T10:00",    "2024-01-05T10:0",     "",
                           "2025-04-01T1:150",    "２０２４-01-05T10:00"};
  for (const char* s : invalid) EXPECT_FALSE(validLocalDate(s)) << s;
}

TEST(ValidLocalDate, MinutesSkippedByTheClockAreRefused) {
  LocalZone zone("EST5EDT,M3.2.0,M11.1.0");
  if (!zone.honoured()) GTEST_SKIP() << "this C library takes no daylight-saving rules from TZ";
  EXPECT_FALSE(validLocalDate("2025-03-09T02:30"));  // the clock jumps from 02:00 to 03:00
  EXPECT_TRUE(validLocalDate("2025-03-09T03:30"));
  EXPECT_TRUE(validLocalDate("2025-11-02T01:30"));  // happens twice, but exists
}

}  // namespace
