#include "calling/priority_rules.h"

#include <gtest/gtest.h>

namespace {

std::string describe(const std::vector<PriorityRule>& rules) {
  std::string out;
  for (const PriorityRule& r : rules) {
    if (!out.empty()) out += ",";
    out += r.key + (r.value.empty() ? "" : "=" + r.value) + ":" + std::to_string(r.weight);
  }
  return out;
}

TEST(SmartFactors, SelectsTheNamedFactors) {
  struct Case {
    const char* text;
    const char* rules;
  };
  const Case cases[] = {
      {"", "due:100,new:40,warm:20"},
      {"none", ""},
      {"warm", "warm:20"},
      {" warm , due ,x", "due:100,warm:20"},
      {"new,new", "new:40"},
      {"DUE", ""},
      {",", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(defaultPriorityRules(parseSmartFactors(c.text))), c.rules) << c.text;
  }
}

TEST(PriorityRules, ValidListsAreKeptInTheirOrder) {
  EXPECT_EQ(
      describe(parsePriorityRules(
          R"([{"key":"industry","value":"　建設業 ","weight":-500},{"key":"new","value":"x","weight":500},{"key":"appt","weight":0,"extra":1}])",
          "none")),
      "industry=建設業:-500,new:500,appt:0");
  EXPECT_EQ(describe(parsePriorityRules("[]", "")), "");
  std::string twelve = "[";
  for (int i = 0; i < 12; ++i)
    twelve += std::string(i ? "," : "") + R"({"key":"contact","weight":1})";
  EXPECT_EQ(parsePriorityRules(twelve + "]", "none").size(), 12u);
  std::string hundred(100, 'a');
  EXPECT_EQ(parsePriorityRules(R"([{"key":"source","value":")" + hundred + R"(","weight":1}])", "")
                .front()
                .value,
            hundred);
  // 100 characters of three bytes each: counted in characters.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "業";
  EXPECT_EQ(
      parsePriorityRules(R"([{"key":"industry","value":")" + wide + R"(","weight":1}])", "").size(),
      1u);
}

TEST(PriorityRules, AnythingInvalidFallsBackToTheFactors) {
  std::string thirteen = "[";
  for (int i = 0; i < 13; ++i)
    thirteen += std::string(i ? "," : "") + R"({"key":"new","weight":1})";
  thirteen += "]";
  std::string longText = R"([{"key":"new","weight":1,"pad":")" + std::string(3000, 'x') + R"("}])";
  const std::string cases[] = {
      thirteen,
      longText,
      "not json",
      "{}",
      "null",
      R"([{"key":"new","weight":501}])",
      R"([{"key":"new","weight":-501}])",
      R"([{"key":"new","weight":1.5}])",
      R"([{"key":"new","weight":"1"}])",
      R"([{"key":"nope","weight":1}])",
      R"([{"key":"industry","value":"  ","weight":1}])",
      R"([{"key":"source","weight":1}])",
      R"([{"key":"industry","value":")" + std::string(101, 'a') + R"(","weight":1}])",
      R"([{"key":"new","weight":1}] trailing)",
      R"([1])",
      R"([{"key":"new","weight":1},null])",
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(describe(parsePriorityRules(text, "warm")), "warm:20") << text.substr(0, 80);
  }
}

TEST(PriorityRules, MatchingALeadForTheReason) {
  Lead lead;
  lead.status = "見込みあり";
  lead.callback_at = "2025-04-01T10:00";
  lead.appointment_at = "2025-04-01T10:00";
  lead.contact_name = "　";
  lead.phone = " 03 ";
  lead.industry = " 建設業 ";
  lead.list_source = " A ";
  const std::string now = "2025-04-01T10:00";
  struct Case {
    PriorityRule rule;
    bool matches;
    const char* label;
  };
  const Case cases[] = {
      {{"due", "", 1}, true, "再架電期限到来"},
      {{"appt", "", 1}, true, "今後のアポ登録済み"},
      {{"warm", "", 1}, true, "見込みあり・再架電"},
      {{"new", "", 1}, false, "未架電"},
      {{"contact", "", 1}, false, "担当者名登録済み"},  // only white space
      {{"has_phone", "", 1}, true, "電話番号登録済み"},
      {{"industry", "建設業", 1}, true, "業種=建設業"},
      {{"source", "A", 1}, false, "リスト=A"},  // the list name is compared as stored
      {{"absent", "", 1}, false, "担当者不在"},
      {{"noanswer", "", 1}, false, "不通"},
      {{"reception_ng", "", 1}, false, "受付NG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(priorityRuleMatches(c.rule, lead, now), c.matches) << c.rule.key;
    EXPECT_EQ(priorityRuleLabel(c.rule), c.label) << c.rule.key;
  }
  EXPECT_FALSE(priorityRuleMatches({"due", "", 1}, lead, "2025-04-01T09:59"));
  EXPECT_FALSE(priorityRuleMatches({"appt", "", 1}, lead, "2025-04-01T10:01"));
}

}  // namespace
