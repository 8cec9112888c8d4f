// Callbacks and appointments: each lead carries at most one of each (callback_at,
// appointment_at), a local date-time to the minute or empty. Call recording sets
// them as a side effect of a call; here they are listed, moved or cleared without
// a call (each change logged in schedule_changes instead of the call history), and
// the due callbacks are listed for the reminder windows. "Due" means a value not
// later than nowLocal, compared as text.
#pragma once

#include <cstdint>
#include <string>

#include "http/exchange.h"
#include "storage/store.h"

// Up to 100 schedules of `kind` ("callback" or "appointment") in `mode` ("due",
// "upcoming", "all" or ""): {items, total, shown}. Takes the Store mutex.
Result<JSON> Schedules(Store& store, const std::string& kind, const std::string& mode);

// Sets (`action` "set", to `at`) or clears ("clear") one lead's schedule of `kind`
// and logs the change; a value equal to the current one writes nothing. Takes the
// Store mutex.
Status UpdateSchedule(Store& store, const std::string& kind, const std::string& leadID,
                      const std::string& action, const std::string& at);

// The due callbacks, earliest first, at most `limit` (1 to 100, else 100):
// {items, total, shown, checked_at}; each item says whether its number is blocked.
// Takes the Store mutex.
Result<JSON> DueAlertItems(Store& store, int64_t limit);

// The first `limit` query value as an integer; 0 when missing or not an integer.
int64_t parseAlertLimit(const Exchange& ex);

// GET /api/schedules?kind=&mode=
void handleSchedules(Store& store, Exchange& ex);
// POST /api/schedule/update {"kind","lead_id","action","at"}
void handleScheduleUpdate(Store& store, Exchange& ex);
// GET /api/alerts?limit=
void handleAlerts(Store& store, Exchange& ex);
