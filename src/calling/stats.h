// Read-only summaries of the calling work: the statistics bar, the industry and
// list-source lists of the search filters, and the call dashboard (today, this
// month, all time). Today and this month are local calendar periods: a time stamp
// belongs to one when, as text, it is not smaller than the period's first date
// and smaller than the date after its last. Each operation holds the Store mutex
// for its whole run, so one answer always comes from one consistent state.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "http/exchange.h"
#include "storage/store.h"

struct CallStats {
  int64_t leads = 0;
  int64_t calls_today = 0;
  int64_t appointments_today = 0;  // obtained today, not taking place today
  int64_t due = 0;                 // callbacks due now, blocked leads included
};

struct SourceCount {
  std::string source;
  int64_t total = 0;
  int64_t called = 0;
};

// Local dates (YYYY-MM-DD) bounding a period; both empty for all time.
struct Period {
  std::string from;
  std::string to;
};

// The local calendar day, or month, that holds the moment `at`.
Period localDayPeriod(std::time_t at);
Period localMonthPeriod(std::time_t at);

Result<CallStats> Stats(Store& store);
Result<std::vector<std::string>> Industries(Store& store);
Result<std::vector<SourceCount>> SourceSummary(Store& store);
Result<JSON> CallDashboard(Store& store);

void handleStats(Store& store, Exchange& ex);
void handleIndustries(Store& store, Exchange& ex);
void handleListSources(Store& store, Exchange& ex);
void handleCallDashboard(Store& store, Exchange& ex);
