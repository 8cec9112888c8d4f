// The definition of a valid call: which call results count as a real conversation
// on the call dashboard. Until the operator saves one the dashboard shows no
// valid-call figures. Every save raises the revision, and a save must name the
// revision it was based on, so a definition chosen in one window fails when
// another window changed it meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/exchange.h"
#include "storage/store.h"

struct MetricsConfig {
  std::vector<std::string> valid_results;
  int64_t revision = 0;
  std::string updated_at;
  bool configured = false;
};

JSON metricsConfigJSON(const MetricsConfig& config);

// The revision named by a save is not the stored one; recognised with Error::is.
extern const Error kMetricsConfigChanged;

// The stored definition (revision 0 and unconfigured without one); a stored list
// that is not a JSON array of texts is an error. Caller holds the Store mutex.
Result<MetricsConfig> metricsConfigLocked(Store& store);

// Takes the Store mutex.
Result<MetricsConfig> LoadMetricsConfig(Store& store);

// Validates `input.valid_results`, checks `input.revision` against the stored one
// and stores the list with the next revision (and a history row) in one transaction.
Result<MetricsConfig> SaveMetricsConfig(Store& store, const MetricsConfig& input);

// GET and POST /api/metrics-config.
void handleMetricsConfig(Store& store, Exchange& ex);
