// Priority rules of the smart calling order: operator-weighted conditions on a
// lead (callback due, never called, list source, ...) whose weights add up to the
// lead's score. The browser sends them as JSON; anything malformed or out of
// bounds falls back to the default rules of the older "smart factors" choice, so
// a bad rule list never breaks the queue. Pure functions, no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calling/lead_records.h"
#include "storage/native_conn.h"

struct PriorityRule {
  std::string key;
  std::string value;  // source and industry only
  int64_t weight = 0;
};

// The older form: which of due, new and warm are selected.
struct SmartFactors {
  bool due = false;
  bool fresh = false;  // "new"
  bool warm = false;
};

// Empty text selects all three; otherwise the trimmed comma-separated entries
// that are due, new or warm (anything else, e.g. "none", selects nothing).
SmartFactors parseSmartFactors(const std::string& text);

// What each factor adds to a lead's score.
inline constexpr int64_t kDueWeight = 100;
inline constexpr int64_t kNewWeight = 40;
inline constexpr int64_t kWarmWeight = 20;

// due, new and warm with the weights above, each only when its factor is selected.
std::vector<PriorityRule> defaultPriorityRules(const SmartFactors& factors);

// The rule as it may be used (value trimmed for source and industry, dropped for
// every other key), or nullopt when its weight, key or value is out of bounds.
std::optional<PriorityRule> safePriorityRule(const PriorityRule& rule);

// The validated rules of `rulesText` (a JSON array of at most 12 valid rules, at
// most 3000 bytes) in their order; in every other case the default rules of
// `factorsText`.
std::vector<PriorityRule> parsePriorityRules(const std::string& rulesText,
                                             const std::string& factorsText);

// The score of a lead under `rules` as an SQL expression: the sum of the weights
// of the rules it meets, "" when no rule has a weight. Rules on one column (the
// status rules, several industries, ...) are folded into one CASE on that column
// with the summed weight per value, which scores every lead the same as one term
// per rule at a fraction of the work. `now` is the local minute due and appt
// compare with; every value and weight is appended to `params`.
std::string priorityScoreSQL(const std::vector<PriorityRule>& rules, const std::string& now,
                             Params& params);

// Whether `lead` (as read) meets the rule, with `now` the local minute of the request.
bool priorityRuleMatches(const PriorityRule& rule, const Lead& lead, const std::string& now);

// The reason label: 未架電, リスト=<value>, ...
std::string priorityRuleLabel(const PriorityRule& rule);
