#include <cstdlib>

#include "platform/local_time.h"

bool localTimeOf(std::time_t t, LocalTime& out) {
  if (localtime_r(&t, &out.tm) == nullptr) return false;
  out.utcOffset = out.tm.tm_gmtoff;
  return true;
}

ZoneChange setTimeZoneForTesting(const std::optional<std::string>& zone) {
  ZoneChange change;
  if (const char* old = std::getenv("TZ")) change.previous = old;
  if (zone) {
    setenv("TZ", zone->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  return change;
}
