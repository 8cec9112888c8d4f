// Schedule values (callbacks, appointments, planned visits) are local date-times
// to the minute, YYYY-MM-DDTHH:MM, as browser date-time inputs send them; in that
// fixed form, comparing two values as text orders them in time.
#pragma once

#include <string_view>

// True only for exactly YYYY-MM-DDTHH:MM (16 bytes) naming a minute that exists in
// local time: 2024-02-30T10:00, 2024-1-05T10:00 and values with seconds are refused.
bool validLocalDate(std::string_view text);
