/*
 * Turns system_clock time points into local-time texts. localNow splits a moment into whole
 * seconds, which localTimeOf converts to a local calendar, and the nanoseconds beyond them. format
 * renders that calendar through a strftime pattern, and offsetText appends the zone offset for the
 * ISO forms. unixNanos alone skips the local conversion.
 */
#include "util/time_format.h"

#include <cstdio>
#include <ctime>

#include "platform/local_time.h"

namespace {

struct LocalMoment {
  LocalTime local;
  long long nanos = 0;
};

LocalMoment localNow(std::chrono::system_clock::time_point t) {
  LocalMoment out;
  auto since = t.time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  // This is the part below the whole second. For example, 10.25 s after the epoch gives 250000000.
  out.nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  localTimeOf(static_cast<std::time_t>(secs.count()), out.local);
  return out;
}

std::string format(const char* pattern, const std::tm& tm) {
  char buf[64];
  // strftime answers 0 when the text would not fit the 64 bytes, and that yields an empty string.
  // The patterns used here are far shorter.
  size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

// +09:00, or Z when the zone is UTC.
std::string offsetText(const LocalTime& local) {
  long off = local.utcOffset;
  if (off == 0) return "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[48];
  // utcOffset counts seconds. For example, 32400 gives +09:00 and -34200 gives -09:30.
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
  return buf;
}

}  // namespace

std::string nowLocal() {
  return format("%Y-%m-%dT%H:%M", localNow(std::chrono::system_clock::now()).local.tm);
}

std::string formatISO(std::chrono::system_clock::time_point t) {
  LocalMoment lt = localNow(t);
  return format("%Y-%m-%dT%H:%M:%S", lt.local.tm) + offsetText(lt.local);
}

std::string nowISO() {
  return formatISO(std::chrono::system_clock::now());
}

std::string nowISOFraction() {
  LocalMoment lt = localNow(std::chrono::system_clock::now());
  // Adding 10^9 and dropping the leading 1 zero-pads the value to nine digits. For example, 123000
  // ns gives 000123000, which the loop trims to 000123. Zero nanoseconds trims to 0, and then no
  // fraction is written.
  std::string frac = std::to_string(lt.nanos + 1000000000LL).substr(1);
  while (frac.size() > 1 && frac.back() == '0') frac.pop_back();
  std::string base = format("%Y-%m-%dT%H:%M:%S", lt.local.tm);
  if (frac != "0") base += "." + frac;
  return base + offsetText(lt.local);
}

std::string localStampForFileName() {
  return format("%Y%m%d_%H%M%S", localNow(std::chrono::system_clock::now()).local.tm);
}

long long unixNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string logStamp() {
  return format("%Y/%m/%d %H:%M:%S", localNow(std::chrono::system_clock::now()).local.tm);
}
