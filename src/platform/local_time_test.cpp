#include "platform/local_time.h"

#include <gtest/gtest.h>

namespace {

// 2025-04-01T01:15:00Z.
constexpr std::time_t kMoment = 1743470100;

class Zone {
 public:
  explicit Zone(const char* zone) : change_(setTimeZoneForTesting(std::string(zone))) {}
  ~Zone() { setTimeZoneForTesting(change_.previous); }

 private:
  ZoneChange change_;
};

TEST(LocalTimeOf, GivesTheZonesFieldsAndOffset) {
  struct Case {
    const char* zone;
    int hour;
    long offset;
  };
  const Case cases[] = {{"JST-9", 10, 9 * 3600}, {"UTC0", 1, 0}, {"EST5", 20, -5 * 3600}};
  for (const Case& c : cases) {
    Zone zone(c.zone);
    LocalTime local;
    ASSERT_TRUE(localTimeOf(kMoment, local)) << c.zone;
    EXPECT_EQ(local.tm.tm_hour, c.hour) << c.zone;
    EXPECT_EQ(local.tm.tm_min, 15) << c.zone;
    EXPECT_EQ(local.utcOffset, c.offset) << c.zone;
  }
}

}  // namespace
