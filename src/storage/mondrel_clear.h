// Clearing of lead data: the sample companies of the practice call list, or every
// lead, with everything that hangs on them. Guarded three times: the browser asks
// for a typed word, the counts the operator confirmed must still hold, and a
// safety backup is written before anything is deleted. The deletion is one
// transaction under the Store mutex, so it removes all of its targets or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/store.h"

struct FreeClearPreview {
  int64_t total = 0;   // leads
  int64_t sample = 0;  // sample companies among them
};

struct FreeClearResult {
  int64_t deleted = 0;
  int64_t remaining = 0;
  std::string safety_backup;  // file name, without folder
};

// Whether a lead is company n (1 to 100) of the practice list: the name
// "【架空】営業練習企業" + n as three digits + "（...）", the phone "000-0000-" + n as
// four digits and n's address in 架空県テスト市サンプル町, all three for the same n.
bool isBundledMondrelSample(std::string_view name, std::string_view phone,
                            std::string_view address);

struct FreeClearTargets {
  FreeClearPreview counts;
  std::vector<int64_t> all;     // every lead id, ascending
  std::vector<int64_t> sample;  // the sample companies' ids, ascending
};

// Caller holds the Store mutex.
Result<FreeClearTargets> freeClearPreviewLocked(Store& store);

// Takes the mutex.
Result<FreeClearPreview> GetFreeClearPreview(Store& store);

// Deletes the sample companies (mode "sample") or every lead (mode "all") with
// their calls, deals, schedule changes, visits and their edit history, import
// sources and reviews, field changes, research and card images; empties the saved
// work position and call checkpoint and rebuilds the do-not-call index. Refused
// unless `expected` still matches the counts. Talk scripts, templates, metric
// settings and backups stay. Takes the mutex.
Result<FreeClearResult> ClearFreeLeads(Store& store, const std::string& mode,
                                       const FreeClearPreview& expected);
