/*
 * Checks how smart factors and priority rules are parsed, how one rule matches a lead and is
 * labelled, and the SQL score that priorityScoreSQL builds. describe turns a rule list into
 * comparable text. The last test fills an in-memory SQLite table with leads that cover every
 * status, time and spacing combination. It then checks, lead by lead, that the generated score
 * equals a plain sum of one CASE per rule.
 */
#include "calling/priority_rules.h"

#include <gtest/gtest.h>

namespace {

// Renders rules as key=value:weight joined by commas, leaving out =value when the value is empty;
// an empty list gives "".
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
  // The defaults come out as due, new, warm whatever the input order. Names are trimmed, unknown
  // names such as x are dropped, duplicates count once, and matching is case-sensitive. Only empty
  // text selects all three: "none" and "," select none.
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
  // An empty array is a valid list of no rules; it does not fall back to the factors, which here
  // would give three rules.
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
  // The 100-character value limit counts code points, so 300 bytes of 業 pass, while 101 ASCII
  // letters fail in the next test.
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
  // Each text is rejected as a whole: thirteen rules, an overlong text, no array, weights out of
  // range or not integers, an unknown key, a blank or missing value where the key needs one,
  // trailing text and non-object elements. The result is then the factors' rules, here warm alone.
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
  // Callback and appointment both equal now, so due (callback at or before now) and appt
  // (appointment at or after now) both match; one minute either way turns each off, as checked
  // after the loop.
  const std::string now = "2025-04-01T10:00";
  struct Case {
    PriorityRule rule;
    bool matches;
    const char* label;
  };
  // Status 見込みあり makes warm match and new, absent, noanswer and reception_ng fail; phone and
  // industry still match after their spaces are trimmed.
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

namespace {

// The score as one term per rule, with the conditions the rules are defined by.
std::string oneTermPerRule(const std::vector<PriorityRule>& rules, const std::string& now) {
  // Starting at 0 keeps the expression valid for an empty list; rule values are written into this
  // reference SQL as literals rather than bound.
  std::string sql = "0";
  for (const PriorityRule& r : rules) {
    std::string condition;
    if (r.key == "due") condition = "callback_at!='' AND callback_at<='" + now + "'";
    if (r.key == "new") condition = "status='未架電'";
    if (r.key == "appt") condition = "appointment_at!='' AND appointment_at>='" + now + "'";
    if (r.key == "warm") condition = "status IN ('見込みあり','再架電')";
    if (r.key == "absent") condition = "status='担当者不在'";
    if (r.key == "source") condition = "trim(list_source)='" + r.value + "'";
    if (r.key == "contact") condition = "trim(contact_name)!=''";
    if (r.key == "industry") condition = "trim(industry)='" + r.value + "'";
    if (r.key == "noanswer") condition = "status='不通'";
    if (r.key == "has_phone") condition = "trim(phone)!=''";
    if (r.key == "reception_ng") condition = "status='受付NG'";
    sql += " + CASE WHEN " + condition + " THEN " + std::to_string(r.weight) + " ELSE 0 END";
  }
  return sql;
}

TEST(PriorityScoreSQL, FoldedTermsScoreEveryLeadLikeOneTermPerRule) {
  Result<NativeConn> opened = NativeConn::openNative(":memory:");
  ASSERT_TRUE(opened.ok());
  NativeConn& db = opened.value();
  ASSERT_TRUE(db.Exec("CREATE TABLE leads (id INTEGER PRIMARY KEY, status TEXT, callback_at TEXT, "
                      "appointment_at TEXT, list_source TEXT, industry TEXT, contact_name TEXT, "
                      "phone TEXT)")
                  .ok());
  const char* statuses[] = {"未架電", "見込みあり", "再架電", "担当者不在",
                            "不通",   "受付NG",     "対象外"};
  // Times lie before, at and after now, or are empty; i%4 and (i/4)%4 pair every callback time
  // with every appointment time within each status.
  const char* times[] = {"", "2025-04-01T09:59", "2025-04-01T10:00", "2025-04-01T10:01"};
  // The texts differ by ASCII and full-width spacing to exercise trimming and blank tests; the
  // offsets 3, 5 and 6 give each column a different text per row.
  const char* texts[] = {"", "A", " A ", "B", "建設業", " 建設業", "   ", "　"};
  int id = 0;
  for (const char* status : statuses) {
    for (int i = 0; i < 24; ++i) {
      ASSERT_TRUE(db.Exec("INSERT INTO leads VALUES (?,?,?,?,?,?,?,?)",
                          {++id, status, times[i % 4], times[(i / 4) % 4], texts[i % 8],
                           texts[(i + 3) % 8], texts[(i + 5) % 8], texts[(i + 6) % 8]})
                      .ok());
    }
  }
  const std::string now = "2025-04-01T10:00";
  // The lists are: the defaults, no rules, weights that cancel to zero, all eleven keys in twelve
  // rules, and repeated keys whose weights add up.
  const std::vector<std::vector<PriorityRule>> lists = {
      defaultPriorityRules({true, true, true}),
      {},
      {{"new", "", 10}, {"new", "", -10}, {"warm", "", 0}},
      {{"due", "", 100},
       {"new", "", 40},
       {"warm", "", 20},
       {"appt", "", 30},
       {"absent", "", 10},
       {"source", "A", 50},
       {"contact", "", 15},
       {"industry", "建設業", 25},
       {"noanswer", "", -10},
       {"has_phone", "", 5},
       {"reception_ng", "", -30},
       {"industry", "B", 12}},
      {{"source", "A", 5},
       {"source", "A", 7},
       {"source", "B", -3},
       {"due", "", 1},
       {"due", "", 2},
       {"warm", "", 4},
       {"new", "", 4},
       {"warm", "", -1}},
  };
  for (const auto& rules : lists) {
    Params params;
    std::string folded = priorityScoreSQL(rules, now, params);
    // An empty score means no term, and 0 keeps the SELECT valid.
    if (folded.empty()) folded = "0";
    Result<Rows> got = db.Query("SELECT id, " + folded + " FROM leads ORDER BY id", params);
    Result<Rows> want =
        db.Query("SELECT id, " + oneTermPerRule(rules, now) + " FROM leads ORDER BY id");
    ASSERT_TRUE(got.ok()) << got.error().message() << "\n" << folded;
    ASSERT_TRUE(want.ok()) << want.error().message();
    ASSERT_EQ(got.value().size(), want.value().size());
    for (size_t i = 0; i < got.value().size(); ++i) {
      EXPECT_EQ(dbint(got.value()[i], 1), dbint(want.value()[i], 1))
          << "lead " << i + 1 << " rules " << describe(rules);
    }
  }
  Params none;
  // A rule of weight 0 adds nothing, so the SQL is empty and no parameter is bound.
  EXPECT_EQ(priorityScoreSQL({{"new", "", 0}}, now, none), "");
  EXPECT_TRUE(none.empty());
}

}  // namespace
