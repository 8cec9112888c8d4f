#include <stdlib.h>
#include <time.h>

#include <cstdlib>

#include "platform/local_time.h"

bool localTimeOf(std::time_t t, LocalTime& out) {
  if (localtime_s(&out.tm, &t) != 0) return false;
  // The local calendar time read as if it were UTC, less the moment itself, is
  // the zone's offset at that moment, daylight saving included.
  std::tm asUTC = out.tm;
  std::time_t shifted = _mkgmtime(&asUTC);
  if (shifted == static_cast<std::time_t>(-1)) return false;
  out.utcOffset = static_cast<long>(shifted - t);
  return true;
}

ZoneChange setTimeZoneForTesting(const std::optional<std::string>& zone) {
  ZoneChange change;
  if (const char* old = std::getenv("TZ")) change.previous = old;
  // The C runtime reads a zone name, offset and daylight-saving name from TZ,
  // but no transition rules (the part after a comma).
  change.honoured = !zone || zone->find(',') == std::string::npos;
  _putenv_s("TZ", zone ? zone->c_str() : "");
  _tzset();
  return change;
}
