// Time stamp texts in the machine's local zone. Two values of one kind compare
// in time order as texts, which the schedule and history queries rely on.
#pragma once

#include <chrono>
#include <string>

// YYYY-MM-DDTHH:MM, the shape of schedule values and browser date-time inputs.
std::string nowLocal();

// YYYY-MM-DDTHH:MM:SS+09:00 (or ...Z in UTC): recorded-at and updated-at values.
std::string nowISO();

// The same form for any moment, e.g. a file's modification time.
std::string formatISO(std::chrono::system_clock::time_point t);

// Local time with a fraction of a second and the offset (2025-04-01T10:15:00.123456+09:00).
std::string nowISOFraction();

// YYYYMMDD_HHMMSS in local time, used in backup file names.
std::string localStampForFileName();

// Nanoseconds since 1970-01-01 UTC.
long long unixNanos();

// YYYY/MM/DD HH:MM:SS, the prefix of every log line.
std::string logStamp();
