#include "calling/local_date.h"

#include <ctime>

#include "platform/local_time.h"

namespace {

constexpr size_t kLocalDateLength = 16;  // YYYY-MM-DDTHH:MM

// The number made of s[at, at+len), or -1 unless those are all ASCII digits.
int digits(std::string_view s, size_t at, size_t len) {
  int n = 0;
  for (size_t i = at; i < at + len; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    n = n * 10 + (s[i] - '0');
  }
  return n;
}

}  // namespace

bool validLocalDate(std::string_view s) {
  if (s.size() != kLocalDateLength || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':') {
    return false;
  }
  int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  int hour = digits(s, 11, 2), minute = digits(s, 14, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59) {
    return false;
  }
  // Let the C library settle the calendar and the zone: a day past the month's end
  // or a minute skipped by a clock change comes back as another date or time.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  LocalTime local;
  if (!localTimeOf(t, local)) return false;
  const std::tm& back = local.tm;
  return back.tm_year == year - 1900 && back.tm_mon == month - 1 && back.tm_mday == day &&
         back.tm_hour == hour && back.tm_min == minute;
}
