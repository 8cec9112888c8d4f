// The machine's local time zone: calendar fields of a moment and the zone's offset
// from UTC at that moment, daylight saving included. Safe from any thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>

struct LocalTime {
  std::tm tm{};
  long utcOffset = 0;  // seconds east of UTC (+09:00 is 32400)
};

// False when the system cannot represent `t`.
bool localTimeOf(std::time_t t, LocalTime& out);

// For tests: makes `zone` (a POSIX TZ text such as "JST-9" or
// "EST5EDT,M3.2.0,M11.1.0"; nullopt for the system's own zone) the process's zone
// and returns the previous TZ text. Returns false in `honoured` when the C library
// here cannot follow the text's rules exactly (Windows' reads no transition rules),
// so a test that needs them should skip.
struct ZoneChange {
  std::optional<std::string> previous;
  bool honoured = true;
};
ZoneChange setTimeZoneForTesting(const std::optional<std::string>& zone);
