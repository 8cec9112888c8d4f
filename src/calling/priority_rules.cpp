#include "calling/priority_rules.h"

#include <cstdio>

#include "app/json.h"
#include "util/text.h"

namespace {

constexpr int64_t kMaxWeight = 500;
constexpr size_t kMaxRules = 12;
constexpr size_t kMaxRulesBytes = 3000;
constexpr size_t kMaxValueChars = 100;

struct RuleKind {
  const char* key;
  const char* condition;  // SQL; "?" is the value or the current local minute
  bool needsValue;
  bool bindsNow;
  const char* label;
};

const RuleKind kRuleKinds[] = {
    {"due", "callback_at!='' AND callback_at<=?", false, true, "再架電期限到来"},
    {"new", "status='未架電'", false, false, "未架電"},
    {"appt", "appointment_at!='' AND appointment_at>=?", false, true, "今後のアポ登録済み"},
    {"warm", "status IN ('見込みあり','再架電')", false, false, "見込みあり・再架電"},
    {"absent", "status='担当者不在'", false, false, "担当者不在"},
    {"source", "trim(list_source)=?", true, false, "リスト="},
    {"contact", "trim(contact_name)!=''", false, false, "担当者名登録済み"},
    {"industry", "trim(industry)=?", true, false, "業種="},
    {"noanswer", "status='不通'", false, false, "不通"},
    {"has_phone", "trim(phone)!=''", false, false, "電話番号登録済み"},
    {"reception_ng", "status='受付NG'", false, false, "受付NG"},
};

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
  if (f.due) rules.push_back({"due", "", 100});
  if (f.fresh) rules.push_back({"new", "", 40});
  if (f.warm) rules.push_back({"warm", "", 20});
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

const char* priorityRuleCondition(const std::string& key) {
  const RuleKind* kind = findKind(key);
  return kind == nullptr ? "0" : kind->condition;
}

bool priorityRuleBindsValue(const std::string& key) {
  const RuleKind* kind = findKind(key);
  return kind != nullptr && (kind->needsValue || kind->bindsNow);
}

std::string priorityRuleParameter(const PriorityRule& rule, const std::string& now) {
  const RuleKind* kind = findKind(rule.key);
  return kind != nullptr && kind->bindsNow ? now : rule.value;
}

bool priorityRuleMatches(const PriorityRule& rule, const Lead& lead, const std::string& now) {
  const std::string& k = rule.key;
  if (k == "due") return !lead.callback_at.empty() && lead.callback_at <= now;
  if (k == "new") return lead.status == "未架電";
  if (k == "appt") return !lead.appointment_at.empty() && lead.appointment_at >= now;
  if (k == "warm") return lead.status == "見込みあり" || lead.status == "再架電";
  if (k == "absent") return lead.status == "担当者不在";
  if (k == "source") return lead.list_source == rule.value;
  if (k == "contact") return !trimSpace(lead.contact_name).empty();
  if (k == "industry") return trimSpace(lead.industry) == rule.value;
  if (k == "noanswer") return lead.status == "不通";
  if (k == "has_phone") return !trimSpace(lead.phone).empty();
  if (k == "reception_ng") return lead.status == "受付NG";
  return false;
}

std::string priorityRuleLabel(const PriorityRule& rule) {
  const RuleKind* kind = findKind(rule.key);
  if (kind == nullptr) return "";
  return kind->needsValue ? kind->label + rule.value : kind->label;
}
