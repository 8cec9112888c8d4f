#include "calling/local_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Runs the checks in a fixed zone and restores the process's zone afterwards.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    const char* old = std::getenv("TZ");
    if (old != nullptr) saved_ = old;
    hadZone_ = old != nullptr;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalZone() {
    if (hadZone_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool hadZone_ = false;
};

TEST(ValidLocalDate, AcceptsOnlyMinutesThatExist) {
  LocalZone zone("Asia/Tokyo");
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
  LocalZone zone("America/New_York");
  EXPECT_FALSE(validLocalDate("2025-03-09T02:30"));  // the clock jumps from 02:00 to 03:00
  EXPECT_TRUE(validLocalDate("2025-03-09T03:30"));
  EXPECT_TRUE(validLocalDate("2025-11-02T01:30"));  // happens twice, but exists
}

}  // namespace
