#include "calling/priority_rules.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "http/json.h"
#include "util/text.h"

namespace {

constexpr int64_t kMaxWeight = 500;
constexpr size_t kMaxRules = 12;
constexpr size_t kMaxRulesBytes = 3000;
constexpr size_t kMaxValueChars = 100;

// The lead column a rule looks at. Rules on one column add up to a function of
// that column's value, which the score reads with a single CASE.
enum class RuleColumn { kCallback, kAppointment, kStatus, kSource, kIndustry, kContact, kPhone };

struct RuleKind {
  const char* key;
  RuleColumn column;
  std::vector<const char*> statuses;  // status rules: the statuses that match
  bool needsValue;
  const char* label;
};

const RuleKind kRuleKinds[] = {
    {"due", RuleColumn::kCallback, {}, false, "再架電期限到来"},
    {"new", RuleColumn::kStatus, {"未架電"}, false, "未架電"},
    {"appt", RuleColumn::kAppointment, {}, false, "今後のアポ登録済み"},
    {"warm", RuleColumn::kStatus, {"見込みあり", "再架電"}, false, "見込みあり・再架電"},
    {"absent", RuleColumn::kStatus, {"担当者不在"}, false, "担当者不在"},
    {"source", RuleColumn::kSource, {}, true, "リスト="},
    {"contact", RuleColumn::kContact, {}, false, "担当者名登録済み"},
    {"industry", RuleColumn::kIndustry, {}, true, "業種="},
    {"noanswer", RuleColumn::kStatus, {"不通"}, false, "不通"},
    {"has_phone", RuleColumn::kPhone, {}, false, "電話番号登録済み"},
    {"reception_ng", RuleColumn::kStatus, {"受付NG"}, false, "受付NG"},
};

// The score term of one column: a CASE over the value (status, trimmed source or
// industry) with one WHEN per value that some rule names, or a single condition.
std::string columnTerm(RuleColumn column,
                       const std::vector<std::pair<std::string, int64_t>>& weights,
                       const std::string& now, Params& params) {
  auto single = [&](const char* condition, bool bindsNow) {
    if (bindsNow) params.push_back(now);
    params.emplace_back(weights.front().second);
    return std::string("CASE WHEN ") + condition + " THEN ? ELSE 0 END";
  };
  auto byValue = [&](const char* value) {
    std::string sql = std::string("CASE ") + value;
    for (const auto& [v, w] : weights) {
      sql += " WHEN ? THEN ?";
      params.push_back(v);
      params.emplace_back(w);
    }
    return sql + " ELSE 0 END";
  };
  switch (column) {
    case RuleColumn::kCallback:
      return single("callback_at!='' AND callback_at<=?", true);
    case RuleColumn::kAppointment:
      return single("appointment_at!='' AND appointment_at>=?", true);
    case RuleColumn::kContact:
      return single("trim(contact_name)!=''", false);
    case RuleColumn::kPhone:
      return single("trim(phone)!=''", false);
    case RuleColumn::kStatus:
      return byValue("status");
    case RuleColumn::kSource:
      return byValue("trim(list_source)");
    case RuleColumn::kIndustry:
      return byValue("trim(industry)");
  }
  return "0";
}

const RuleKind* findKind(const std::string& key) {
  for (const RuleKind& k : kRuleKinds) {
    if (key == k.key) return &k;
  }
  return nullptr;
}

// One element of the rules array as the browser sends it; nullopt when a field
// has the wrong JSON type (which makes the whole list fall back).
std::optional<PriorityRule> decodeRule(const JSON& item) {
  PriorityRule rule;
  if (item.is_null()) return rule;
  if (!item.is_object()) return std::nullopt;
  for (auto it = item.begin(); it != item.end(); ++it) {
    const JSON& v = it.value();
    if (v.is_null()) continue;
    if (it.key() == "key" || it.key() == "value") {
      if (!v.is_string()) return std::nullopt;
      (it.key() == "key" ? rule.key : rule.value) = v.get<std::string>();
    } else if (it.key() == "weight") {
      if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > uint64_t(kMaxWeight)) return std::nullopt;
        rule.weight = static_cast<int64_t>(v.get<uint64_t>());
      } else if (v.is_number_integer()) {
        rule.weight = v.get<int64_t>();
      } else {
        return std::nullopt;
      }
    }
  }
  return rule;
}

}  // namespace

SmartFactors parseSmartFactors(const std::string& text) {
  if (text.empty()) return {true, true, true};
  SmartFactors f;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string entry = trimSpace(std::string_view(text).substr(start, comma - start));
    if (entry == "due") f.due = true;
    if (entry == "new") f.fresh = true;
    if (entry == "warm") f.warm = true;
    start = comma + 1;
  }
  return f;
}

std::vector<PriorityRule> defaultPriorityRules(const SmartFactors& f) {
  std::vector<PriorityRule> rules;
  if (f.due) rules.push_back({"due", "", kDueWeight});
  if (f.fresh) rules.push_back({"new", "", kNewWeight});
  if (f.warm) rules.push_back({"warm", "", kWarmWeight});
  return rules;
}

std::optional<PriorityRule> safePriorityRule(const PriorityRule& rule) {
  if (rule.weight < -kMaxWeight || rule.weight > kMaxWeight) return std::nullopt;
  const RuleKind* kind = findKind(rule.key);
  if (kind == nullptr) return std::nullopt;
  PriorityRule safe = rule;
  if (!kind->needsValue) {
    safe.value.clear();
    return safe;
  }
  safe.value = trimSpace(rule.value);
  if (safe.value.empty() || codePointCount(safe.value) > kMaxValueChars) return std::nullopt;
  return safe;
}

std::vector<PriorityRule> parsePriorityRules(const std::string& rulesText,
                                             const std::string& factorsText) {
  auto fallback = [&] { return defaultPriorityRules(parseSmartFactors(factorsText)); };
  if (rulesText.empty() || rulesText.size() > kMaxRulesBytes) return fallback();
  JSON parsed = JSON::parse(rulesText, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array() || parsed.size() > kMaxRules) return fallback();
  std::vector<PriorityRule> rules;
  for (const JSON& item : parsed) {
    std::optional<PriorityRule> decoded = decodeRule(item);
    if (!decoded) return fallback();
    std::optional<PriorityRule> safe = safePriorityRule(*decoded);
    if (!safe) return fallback();
    rules.push_back(std::move(*safe));
  }
  return rules;
}

std::string priorityScoreSQL(const std::vector<PriorityRule>& rules, const std::string& now,
                             Params& params) {
  // Summed weight per column and value, in the order the values first appear.
  std::map<RuleColumn, std::vector<std::pair<std::string, int64_t>>> weights;
  auto add = [&](RuleColumn column, const std::string& value, int64_t weight) {
    auto& list = weights[column];
    auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == value; });
    if (it == list.end()) {
      list.emplace_back(value, weight);
    } else {
      it->second += weight;
    }
  };
  for (const PriorityRule& rule : rules) {
    const RuleKind* kind = findKind(rule.key);
    if (kind == nullptr) continue;
    if (kind->column == RuleColumn::kStatus) {
      for (const char* status : kind->statuses) add(kind->column, status, rule.weight);
    } else {
      add(kind->column, rule.value, rule.weight);
    }
  }
  std::string sql;
  for (auto& [column, list] : weights) {
    std::erase_if(list, [](const auto& p) { return p.second == 0; });
    if (list.empty()) continue;
    sql += (sql.empty() ? "" : " + ") + columnTerm(column, list, now, params);
  }
  return sql.empty() ? "" : "(" + sql + ")";
}

bool priorityRuleMatches(const PriorityRule& rule, const Lead& lead, const std::string& now) {
  const RuleKind* kind = findKind(rule.key);
  if (kind == nullptr) return false;
  switch (kind->column) {
    case RuleColumn::kCallback:
      return !lead.callback_at.empty() && lead.callback_at <= now;
    case RuleColumn::kAppointment:
      return !lead.appointment_at.empty() && lead.appointment_at >= now;
    case RuleColumn::kStatus:
      return std::find(kind->statuses.begin(), kind->statuses.end(), lead.status) !=
             kind->statuses.end();
    case RuleColumn::kSource:
      return lead.list_source == rule.value;
    case RuleColumn::kIndustry:
      return trimSpace(lead.industry) == rule.value;
    case RuleColumn::kContact:
      return !trimSpace(lead.contact_name).empty();
    case RuleColumn::kPhone:
      return !trimSpace(lead.phone).empty();
  }
  return false;
}

std::string priorityRuleLabel(const PriorityRule& rule) {
  const RuleKind* kind = findKind(rule.key);
  if (kind == nullptr) return "";
  return kind->needsValue ? kind->label + rule.value : kind->label;
}
