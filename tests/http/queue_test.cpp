// The calling queue over HTTP: paging, filters, the free search over a lead and
// everything attached to it, and the smart order with its scores and reasons.
#include <gtest/gtest.h>

#include "harness.h"
#include "lead_fixtures.h"

using namespace testing_app;

namespace {

// Collects each item's id in page order, so a test can compare both which leads came back and
// their order; a page with no items gives an empty vector.
std::vector<std::string> itemIds(const json& page) {
  std::vector<std::string> ids;
  for (const auto& item : page["items"]) ids.push_back(item["id"].get<std::string>());
  return ids;
}

using Ids = std::vector<std::string>;

// A limit that is missing, zero, not a number, negative or preceded by a space (%20) falls back to
// 30. A larger one is capped at 100, and "+5" (%2B) counts as 5. A negative or fractional offset
// becomes 0. An offset past the end still echoes back, with no items.
TEST(Queue, PagingIsClampedAndEchoed) {
  TempHome home;
  AppProcess app(home);
  std::string sql;
  // All 120 inserts go to the database in one batch, and the expectations take the ids to be 1 to
  // 120 in insert order, which is why the first item is "1" and offset 110 starts at "111".
  for (int i = 1; i <= 120; ++i) sql += leadInsertSQL({{"name", "会社" + std::to_string(i)}});
  sqlExec(home.databasePath(), sql);
  // Each case gives the query suffix, the offset and limit the reply must echo, the number of
  // items expected, and the first id, or nullptr when the page must be empty.
  struct Case {
    const char* query;
    int offset, limit;
    size_t items;
    const char* first;
  };
  const Case cases[] = {
      {"", 0, 30, 30, "1"},
      {"?limit=0", 0, 30, 30, "1"},
      {"?limit=abc", 0, 30, 30, "1"},
      {"?limit=-3", 0, 30, 30, "1"},
      {"?limit=%205", 0, 30, 30, "1"},
      {"?limit=500", 0, 100, 100, "1"},
      {"?limit=%2B5", 0, 5, 5, "1"},
      {"?offset=-5&limit=10", 0, 10, 10, "1"},
      {"?offset=1.5&limit=10", 0, 10, 10, "1"},
      {"?offset=110&limit=30", 110, 30, 10, "111"},
      {"?offset=200", 200, 30, 0, nullptr},
      {"?limit=5&limit=50", 0, 5, 5, "1"},  // the first value counts
  };
  // The total must stay 120 whatever the paging. The order echoes as an empty string when none was
  // asked for.
  for (const Case& c : cases) {
    Reply r = app.get(std::string("/api/leads") + c.query);
    ASSERT_EQ(r.status, 200) << c.query;
    json page = r.json();
    EXPECT_EQ(page["total"], 120) << c.query;
    EXPECT_EQ(page["offset"], c.offset) << c.query;
    EXPECT_EQ(page["limit"], c.limit) << c.query;
    EXPECT_EQ(page["order"], "") << c.query;
    // ASSERT stops the case before items[0] is read from a page that is shorter than expected.
    ASSERT_EQ(page["items"].size(), c.items) << c.query;
    if (c.first) {
      EXPECT_EQ(page["items"][0]["id"], c.first) << c.query;
    }
  }
  // Checks the raw body, so an empty page must be written as an empty array rather than null or a
  // missing key.
  EXPECT_EQ(app.get("/api/leads?offset=200").body.find("\"items\":[]") != std::string::npos, true);
  // A POST to the list path is answered like a GET, and it still reads its limit from the query
  // string.
  EXPECT_EQ(app.send("POST", "/api/leads?limit=2", "").json()["items"].size(), 2u);
  // The same path answers 403 when the harness call is made with false as its second argument.
  EXPECT_EQ(app.get("/api/leads", false).status, 403);
}

// The limit counts characters, not bytes. 150 kana are 450 bytes and still pass. Blanks around the
// text, including a full-width space, are trimmed before counting. 151 characters of either kind
// fail with a 500 and the message.
TEST(Queue, FreeSearchIsLimitedTo150Characters) {
  TempHome home;
  AppProcess app(home);
  // ascii151 holds 151 copies of 'a'; substr(1) gives the 150-character case that must pass.
  std::string kana150, ascii151(151, 'a');
  for (int i = 0; i < 150; ++i) kana150 += "あ";
  struct Case {
    std::string query;
    int status;
  };
  const Case cases[] = {
      {kana150, 200},                  // 450 bytes, 150 characters
      {"　 " + kana150 + " 　", 200},  // white space around does not count
      {kana150 + "あ", 500},
      {ascii151, 500},
      {ascii151.substr(1), 200},
  };
  for (const Case& c : cases) {
    Reply r = app.get("/api/leads?query=" + queryEscape(c.query));
    // The query itself is too long to print usefully, so its byte size is streamed to tell the
    // cases apart.
    EXPECT_EQ(r.status, c.status) << c.query.size();
    if (c.status == 500) {
      EXPECT_EQ(r.json()["error"], "フリー検索は150文字以内で入力してください");
    } else {
      // No leads exist in this test, so an accepted search always has a total of 0.
      EXPECT_EQ(r.json()["total"], 0);
    }
  }
}

// Each lead from 3 to 13 is reached through one attached record only: a call memo, a call contact,
// a call result, a research payload, an import source, a deal title, a deal memo, and a visit's
// memo, next action, appointment owner or visit owner. Lead 14 is found through its callback time,
// and lead 15 through its full-width name.
TEST(Queue, FreeSearchLooksIntoTheLeadAndEverythingAttached) {
  TempHome home;
  AppProcess app(home);
  std::string sql =
      leadInsertSQL({{"name", "ACME商事"}}) +                                   // 1
      leadInsertSQL({{"name", "二"}, {"memo", "来週再訪"}}) +                   // 2
      leadInsertSQL({{"name", "三"}}) +                                         // 3
      leadInsertSQL({{"name", "四"}}) +                                         // 4
      leadInsertSQL({{"name", "五"}}) +                                         // 5
      leadInsertSQL({{"name", "六"}}) +                                         // 6
      leadInsertSQL({{"name", "七"}}) +                                         // 7
      leadInsertSQL({{"name", "八"}}) +                                         // 8
      leadInsertSQL({{"name", "九"}}) +                                         // 9
      leadInsertSQL({{"name", "十"}}) +                                         // 10
      leadInsertSQL({{"name", "十一"}}) +                                       // 11
      leadInsertSQL({{"name", "十二"}}) +                                       // 12
      leadInsertSQL({{"name", "十三"}}) +                                       // 13
      leadInsertSQL({{"name", "十四"}, {"callback_at", "2031-05-06T07:08"}}) +  // 14
      leadInsertSQL({{"name", "ＡＣＭＥ"}}) +                                   // 15
      callInsertSQL(3, "k3", "2025-04-01T10:00:00+09:00", "不通", {{"memo", "資料送付済み"}}) +
      callInsertSQL(4, "k4", "2025-04-01T10:00:00+09:00", "不通",
                    {{"contact_name", "経理の山本様"}}) +
      callInsertSQL(5, "k5", "2025-04-01T10:00:00+09:00", "留守電") +
      "INSERT INTO lead_research(lead_id, updated_at, payload) VALUES "
      "(6, 'x', '{\"general_notes\":\"Kyocera複合機\"}');"
      "INSERT INTO lead_import_sources(lead_id, source_name, imported_at) VALUES "
      "(7, '展示会2025', 'x');"
      "INSERT INTO deals(id, lead_id, title, updated_at) VALUES (1, 8, '防犯カメラ提案', 'x');"
      "INSERT INTO deals(id, lead_id, title, memo, updated_at) VALUES (2, 9, '案件', '決裁は月末', "
      "'x');"
      "INSERT INTO deals(id, lead_id, title, updated_at) VALUES (3, 10, '案件', 'x');"
      "INSERT INTO sales_visits(deal_id, lead_id, memo, created_at, updated_at) VALUES "
      "(3, 10, '先方課長と面談', 'x', 'x');"
      "INSERT INTO sales_visits(deal_id, lead_id, next_action, created_at, updated_at) VALUES "
      "(3, 11, '見積書送付', 'x', 'x');"
      "INSERT INTO sales_visits(deal_id, lead_id, appointment_owner, created_at, updated_at) "
      "VALUES (3, 12, '佐々木', 'x', 'x');"
      "INSERT INTO sales_visits(deal_id, lead_id, visit_owner, created_at, updated_at) VALUES "
      "(3, 13, '小田切', 'x', 'x');";
  // Ids are taken to follow insert order, so the trailing number on each lead line is the id the
  // cases expect.
  sqlExec(home.databasePath(), sql);
  struct Case {
    const char* query;
    Ids ids;
  };
  // Folding works on the research payload too: an upper-case query finds text stored in mixed case
  // there. "十" is part of the names of leads 10 to 14, so five ids come back in id order.
  const Case cases[] = {
      {"acme", {"1"}},  // ASCII letters fold; full-width ones do not
      {" AcMe ", {"1"}},     {"ＡＣＭＥ", {"15"}},
      {"来週再訪", {"2"}},   {"資料送付", {"3"}},
      {"山本様", {"4"}},     {"留守電", {"5"}},
      {"KYOCERA", {"6"}},    {"展示会2025", {"7"}},
      {"防犯カメラ", {"8"}}, {"決裁", {"9"}},
      {"面談", {"10"}},      {"見積書", {"11"}},
      {"佐々木", {"12"}},    {"小田切", {"13"}},
      {"2031-05", {"14"}},   {"十", {"10", "11", "12", "13", "14"}},
      {"該当なし", {}},
  };
  for (const Case& c : cases) {
    json page = app.get("/api/leads?query=" + queryEscape(c.query)).json();
    EXPECT_EQ(itemIds(page), c.ids) << c.query;
    // The total is the number of matches, which here equals the expected id list.
    EXPECT_EQ(page["total"], c.ids.size()) << c.query;
  }
  // Without the deal and visit tables the search simply does not look there.
  sqlExec(home.databasePath(), "DROP TABLE sales_visits; DROP TABLE deals;");
  // With both tables gone the request still succeeds. A match that came only from a deal now finds
  // nothing, while a match on the lead's own name still works.
  EXPECT_EQ(itemIds(app.get("/api/leads?query=" + queryEscape("防犯カメラ")).json()), Ids{});
  EXPECT_EQ(itemIds(app.get("/api/leads?query=acme").json()), Ids{"1"});
}

// Lead 1 has a padded industry and source A in its own column. Lead 4 has source A only through an
// import record. Lead 2 has a past callback and lead 3 a future one. Lead 5 has only research
// notes.
TEST(Queue, FiltersNarrowTheList) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(),
          leadInsertSQL({{"name", "一"}, {"industry", " 建設業 "}, {"list_source", "A"}}) +
              leadInsertSQL({{"name", "二"},
                             {"status", "再架電"},
                             {"industry", "建設業"},
                             {"callback_at", "2000-01-01T00:00"}}) +
              leadInsertSQL({{"name", "三"},
                             {"status", "見込みあり"},
                             {"callback_at", "2999-01-01T00:00"},
                             {"list_source", "B"}}) +
              leadInsertSQL({{"name", "四"}}) + leadInsertSQL({{"name", "五"}}) +
              "INSERT INTO lead_import_sources(lead_id, source_name, imported_at) "
              "VALUES (4, 'A', 'x');"
              "INSERT INTO lead_research(lead_id, updated_at, payload) "
              "VALUES (5, 'x', '{\"general_notes\":\"Copier lease\"}');");
  struct Case {
    std::map<std::string, std::string> params;
    Ids ids;
  };
  // Leads with no status set count as 未架電. Industry and source values are trimmed on both sides,
  // full-width spaces included. A source matches the lead's list source or any import source name.
  // Only the value "1" turns on only_due, so "true" leaves all five leads. The research search
  // ignores case. Filters given together must all match.
  const Case cases[] = {
      {{{"status", "再架電"}}, {"2"}},
      {{{"status", "未架電"}}, {"1", "4", "5"}},
      {{{"industry", "建設業"}}, {"1", "2"}},
      {{{"industry", "　建設業 "}}, {"1", "2"}},
      {{{"source", "A"}}, {"1", "4"}},
      {{{"source", " B"}}, {"3"}},
      {{{"only_due", "1"}}, {"2"}},
      {{{"only_due", "true"}}, {"1", "2", "3", "4", "5"}},
      {{{"research_query", "COPIER"}}, {"5"}},
      {{{"research_query", " lease "}}, {"5"}},
      {{{"status", "未架電"}, {"source", "A"}}, {"1", "4"}},
  };
  for (const Case& c : cases) {
    json page = app.get("/api/leads" + queryString(c.params)).json();
    EXPECT_EQ(itemIds(page), c.ids) << queryString(c.params);
    EXPECT_EQ(page["total"], c.ids.size()) << queryString(c.params);
  }

  // These filters count bytes, not characters: 300 bytes pass and 303 fail with 400. The free
  // search instead counts characters and fails with 500.
  std::string bytes300, bytes303;  // 100 and 101 three-byte characters
  for (int i = 0; i < 100; ++i) bytes300 += "あ";
  bytes303 = bytes300 + "あ";
  struct TooLong {
    std::map<std::string, std::string> params;
    const char* message;
  };
  // When several filters are too long, the reply names research_query first, then industry, then
  // source. The last case shows the spaces around the source are trimmed before its length is
  // checked, so 302 bytes with blanks pass.
  const TooLong tooLong[] = {
      {{{"research_query", bytes303}, {"industry", bytes303}, {"source", bytes303}},
       "情報収集の検索語が長すぎます"},
      {{{"industry", bytes303}, {"source", bytes303}}, "業種の検索条件が長すぎます"},
      {{{"source", bytes303}}, "リスト名が長すぎます"},
      {{{"research_query", bytes300}, {"industry", bytes300}, {"source", " " + bytes300 + " "}},
       nullptr},
  };
  for (const TooLong& c : tooLong) {
    Reply r = app.get("/api/leads" + queryString(c.params));
    if (c.message == nullptr) {
      EXPECT_EQ(r.status, 200);
    } else {
      EXPECT_EQ(r.status, 400) << c.message;
      EXPECT_EQ(r.json()["error"], c.message);
    }
  }
}

// Reason, score (0 = absent) and id of each item, in order.
struct Place {
  std::string id;
  long long score;
  std::string reason;
  // Defaulted equality and the stream operator below let gtest compare whole vectors of places and
  // print any that differ.
  bool operator==(const Place&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Place& p) {
  return os << p.id << "/" << p.score << "/" << p.reason;
}

// A missing smart_score is read as 0 and a missing reason as empty text. Since a score that is
// present must never be 0, an expected score of 0 means the item carried no score field at all.
std::vector<Place> places(const json& page) {
  std::vector<Place> out;
  for (const auto& item : page["items"]) {
    out.push_back({item["id"].get<std::string>(), item.value("smart_score", 0LL),
                   item.value("smart_reason", std::string())});
    if (item.contains("smart_score")) {
      EXPECT_NE(item["smart_score"], 0);
    }
  }
  return out;
}

// Lead 5 has a past callback but is marked do-not-call. Lead 6 is blocked by its status. Lead 8 is
// marked do-not-call and has the same digits as lead 7 in another format. Lead 9's callback lies
// in the future.
TEST(Queue, SmartOrderByFactorsPutsBlockedLeadsLast) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(),
          leadInsertSQL({{"name", "一"}, {"status", "対象外"}}) + leadInsertSQL({{"name", "二"}}) +
              leadInsertSQL({{"name", "三"}, {"status", "見込みあり"}}) +
              leadInsertSQL(
                  {{"name", "四"}, {"status", "再架電"}, {"callback_at", "2000-01-01T00:00"}}) +
              leadInsertSQL(
                  {{"name", "五"}, {"do_not_call", "1"}, {"callback_at", "2000-01-01T00:00"}}) +
              leadInsertSQL({{"name", "六"}, {"status", "架電禁止"}}) +
              leadInsertSQL({{"name", "七"}, {"phone", "0311112222"}}) +
              leadInsertSQL({{"name", "八"}, {"phone", "03-1111-2222"}, {"do_not_call", "1"}}) +
              leadInsertSQL({{"name", "九"}, {"callback_at", "2999-01-01T00:00"}}));
  const std::string blocked = "架電禁止（優先対象外・発信不可）";
  const std::string none = "通常順位（選択条件に該当なし）";
  json page = app.get("/api/leads?order=smart").json();
  EXPECT_EQ(page["total"], 9);
  EXPECT_EQ(page["order"], "smart");
  // Lead 4 scores 120 from its due callback plus its earlier 再架電 result. Equal scores fall back to
  // id order, so 2, 7 and 9 follow. Lead 7 keeps its score although lead 8 has its digits. Lead 1
  // has no score field but still gets the fallback reason. The blocked leads all show -10000, yet
  // they are ordered by what they would otherwise score: 5 with its due callback, then 8 as
  // uncalled, then 6.
  EXPECT_EQ(places(page), (std::vector<Place>{{"4", 120, "再架電期限到来・過去結果：再架電"},
                                              {"2", 40, "未架電"},
                                              {"7", 40, "未架電"},  // shares a blocked number
                                              {"9", 40, "未架電"},
                                              {"3", 20, "過去結果：見込みあり"},
                                              {"1", 0, none},
                                              // blocked leads follow their own scores
                                              {"5", -10000, blocked},
                                              {"8", -10000, blocked},
                                              {"6", -10000, blocked}}));
  // The factor list is trimmed and the unknown "x" is dropped, so only the warm factor is left.
  // Leads 3 and 4 get 20 each for their past results. Everyone else ties at 0 in id order, blocked
  // leads included.
  EXPECT_EQ(
      places(app.get("/api/leads?order=smart&smart_factors=" + queryEscape(" warm ,x")).json()),
      (std::vector<Place>{{"3", 20, "過去結果：見込みあり"},
                          {"4", 20, "過去結果：再架電"},
                          {"1", 0, none},
                          {"2", 0, none},
                          {"7", 0, none},
                          {"9", 0, none},
                          {"5", -10000, blocked},
                          {"6", -10000, blocked},
                          {"8", -10000, blocked}}));
  // With no factor, or with an empty rule list, every unblocked lead ties and comes back in id
  // order, and the blocked ones follow in id order. The two cases differ only in the wording of
  // the fallback reason.
  Ids byId = {"1", "2", "3", "4", "7", "9", "5", "6", "8"};
  json noFactor = app.get("/api/leads?order=smart&smart_factors=none").json();
  EXPECT_EQ(itemIds(noFactor), byId);
  EXPECT_EQ(places(noFactor)[0], (Place{"1", 0, none}));
  json noRule = app.get("/api/leads?order=smart&smart_rules=%5B%5D").json();
  EXPECT_EQ(itemIds(noRule), byId);
  EXPECT_EQ(places(noRule)[3], (Place{"4", 0, "通常順位（条件に該当なし）"}));
  EXPECT_EQ(places(noRule)[6], (Place{"5", -10000, blocked}));

  // Another case of the order text is id order, echoed as sent.
  json other = app.get("/api/leads?order=Smart").json();
  // Matching on the order text is case-sensitive. Anything other than "smart" gives plain id order
  // with blocked leads left in place and no smart fields, while the text sent is echoed unchanged.
  EXPECT_EQ(other["order"], "Smart");
  EXPECT_EQ(itemIds(other), (Ids{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
  EXPECT_FALSE(other["items"][0].contains("smart_reason"));
}

// Lead 2 matches the source, the industry (stored with a leading space), the phone and the contact
// rules. Lead 3 has only a future appointment. Lead 4 has only a contact name. Lead 5 matches
// several rules but is marked do-not-call.
TEST(Queue, SmartOrderByRules) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(),
          leadInsertSQL({{"name", "一"}}) +
              leadInsertSQL({{"name", "二"},
                             {"list_source", "A"},
                             {"industry", " 建設業"},
                             {"phone", "03"},
                             {"contact_name", "山田"}}) +
              leadInsertSQL({{"name", "三"}, {"appointment_at", "2999-01-01T10:00"}}) +
              leadInsertSQL({{"name", "四"}, {"contact_name", "佐藤"}}) +
              leadInsertSQL({{"name", "五"},
                             {"do_not_call", "1"},
                             {"list_source", "A"},
                             {"appointment_at", "2999-01-01T10:00"},
                             {"phone", "03"}}));
  // The source value " A " is trimmed before it is compared. The appt rule carries the value "x",
  // and lead 3 still matches it, so an appointment rule does not test that value.
  std::string rules =
      R"([{"key":"source","value":" A ","weight":50},{"key":"industry","value":"建設業","weight":-20},)"
      R"({"key":"contact","weight":0},{"key":"has_phone","weight":5},{"key":"appt","value":"x","weight":30}])";
  json page =
      app.get("/api/leads?order=smart&smart_factors=none&smart_rules=" + queryEscape(rules)).json();
  // Lead 2 sums 50 - 20 + 0 + 5 = 35, and its reason lists each matched rule with its weight. Lead
  // 4 matches a rule whose weight is 0, so it has no score field and sorts by id after lead 1.
  // Lead 5 is blocked despite its positive matches.
  EXPECT_EQ(
      places(page),
      (std::vector<Place>{
          {"2", 35,
           "リスト=A（+50）・業種=建設業（-20）・担当者名登録済み（+0）・電話番号登録済み（+5）"},
          {"3", 30, "今後のアポ登録済み（+30）"},
          {"1", 0, "通常順位（条件に該当なし）"},
          {"4", 0, "担当者名登録済み（+0）"},  // a weight of 0 does not move it
          {"5", -10000, "架電禁止（優先対象外・発信不可）"}}));

  // An invalid list falls back to the factors' defaults, explained as rules.
  for (const char* bad : {R"([{"key":"new","weight":501}])", "not json"}) {
    json fallback =
        app.get("/api/leads?order=smart&smart_factors=new&smart_rules=" + queryEscape(bad)).json();
    EXPECT_EQ(places(fallback)[0], (Place{"1", 40, "未架電（+40）"})) << bad;
    EXPECT_EQ(itemIds(fallback), (Ids{"1", "2", "3", "4", "5"})) << bad;
  }
}

}  // namespace

namespace {

// A filter that scans every lead reads count and page in one pass; paging
// through it must give exactly the order of the unfiltered queue.
TEST(Queue, ScanningFiltersPageLikeTheUnfilteredQueue) {
  // Lead i gets status statuses[i % 6] and source A when i is odd. Every seventh lead has a due
  // callback and every eleventh is marked do-not-call. All 60 share one industry.
  TempHome home;
  AppProcess app(home);
  const char* statuses[] = {"未架電", "不通", "見込みあり", "再架電", "受付NG", "架電禁止"};
  std::string sql;
  for (int i = 1; i <= 60; ++i) {
    std::map<std::string, std::string> lead = {{"name", "会社" + std::to_string(i)},
                                               {"status", statuses[i % 6]},
                                               {"industry", "卸売業"},
                                               {"list_source", i % 2 ? "A" : "B"}};
    if (i % 7 == 0) lead["callback_at"] = "2000-01-01T00:00";
    if (i % 11 == 0) lead["do_not_call"] = "1";
    sql += leadInsertSQL(lead);
  }
  sqlExec(home.databasePath(), sql);
  // Custom rules give this ordering negative, large and small weights, so the filtered reader has
  // to follow a rule-based order as well.
  const std::string rules = queryEscape(
      R"([{"key":"source","value":"A","weight":-15},{"key":"due","weight":100},{"key":"noanswer","weight":7}])");
  // "normal" is not "smart", so the third pass checks plain id order.
  for (const std::string& order : {std::string("order=smart"), "order=smart&smart_rules=" + rules,
                                   std::string("order=normal")}) {
    json whole = app.get("/api/leads?limit=100&" + order).json();
    ASSERT_EQ(whole["items"].size(), 60u);
    json paged = json::array();
    // Offsets 0 to 63 in steps of 7 read ten pages. The ninth holds the last four leads and the
    // tenth is empty, so the joined pages must equal the full list exactly, with no lead repeated
    // or missed.
    for (int offset = 0; offset < 70; offset += 7) {
      json page = app.get("/api/leads?limit=7&offset=" + std::to_string(offset) +
                          "&industry=" + queryEscape("卸売業") + "&" + order)
                      .json();
      // The industry filter matches every lead, so each page's total has to stay 60.
      EXPECT_EQ(page["total"], 60) << order;
      for (const auto& item : page["items"]) paged.push_back(item);
    }
    EXPECT_EQ(paged, whole["items"]) << order;
  }
}

}  // namespace

namespace {

// Called leads leave an 未架電 filter; a page read at the old offset would then
// jump over as many uncalled leads as were called. A page that follows the last
// lead shown skips nobody, with both readers (indexed and scanning), in id and in
// smart order, and tells how many matches now come before it.
TEST(Queue, APageAfterTheLastLeadShownSkipsNobody) {
  // Every lead shares one industry, so adding that filter changes which reader runs without
  // changing the matches.
  TempHome home;
  AppProcess app(home);
  std::string sql;
  for (int i = 1; i <= 90; ++i) {
    sql += leadInsertSQL({{"name", "会社" + std::to_string(i)}, {"industry", "卸売業"}});
  }
  sqlExec(home.databasePath(), sql);
  const std::string uncalled = "&status=" + queryEscape("未架電");
  const std::string scanning = "&industry=" + queryEscape("卸売業");
  for (const std::string& filter : {uncalled, uncalled + scanning}) {
    for (const std::string& order : {std::string("normal"), std::string("smart")}) {
      std::string base = "/api/leads?limit=40&order=" + order + filter;
      json first = app.get(base + "&offset=0").json();
      ASSERT_EQ(first["items"].back()["id"], "40") << base;
      // Leads 1 to 40 leave the 未架電 filter. Read at offset 40 alone, the next page would now start
      // at lead 81.
      sqlExec(home.databasePath(), "UPDATE leads SET status='不通' WHERE id<=40");
      // after_id and the place values carry the last lead shown: not blocked, score 40. The page
      // starts right after that key. The reply's offset is recounted as the matches now before it,
      // 0 here, and the total drops to the 50 still uncalled.
      json next = app.get(base + "&offset=40&after_id=40&place_blocked=0&place_score=40").json();
      EXPECT_EQ(next["items"][0]["id"], "41") << base;
      EXPECT_EQ(next["items"].size(), 40u) << base;
      EXPECT_EQ(next["offset"], 0) << base;
      EXPECT_EQ(next["total"], 50) << base;
      // A place to start at, with the lead's own key when the page gives none.
      json from = app.get(base + "&from_id=45").json();
      EXPECT_EQ(from["items"][0]["id"], "45") << base;
      EXPECT_EQ(from["offset"], 4) << base;
      // Every lead is reset to 未架電, so the next filter and order pair starts again from 90
      // uncalled leads.
      sqlExec(home.databasePath(), "UPDATE leads SET status='未架電'");
    }
  }
}

// In smart order the leads just called sink (their 未架電 points are gone) and
// come again at the end; the page after the last one shown starts with the next
// uncalled lead, not with the leads that sank.
TEST(Queue, ASmartPageFollowsTheKeyThePreviousPageShowed) {
  TempHome home;
  AppProcess app(home);
  std::string sql;
  // All 50 leads start uncalled with the same 40 points, so the smart order begins as id order.
  for (int i = 1; i <= 50; ++i) sql += leadInsertSQL({{"name", "会社" + std::to_string(i)}});
  sqlExec(home.databasePath(), sql);
  json first = app.get("/api/leads?limit=20&order=smart").json();
  ASSERT_EQ(first["items"][19]["smart_score"], 40);
  // The called leads lose their 未架電 points and now sort behind the 30 that are still uncalled.
  sqlExec(home.databasePath(), "UPDATE leads SET status='不通' WHERE id<=20");
  json next =
      app.get(
             "/api/leads?limit=20&order=smart&offset=20&after_id=20&place_blocked=0&place_score=40")
          .json();
  EXPECT_EQ(itemIds(next).front(), "21");
  EXPECT_EQ(itemIds(next).back(), "40");
  // The sunk leads 1 to 20 now sort after this page, so no match comes before it and the offset is
  // 0.
  EXPECT_EQ(next["offset"], 0);
  json last =
      app.get(
             "/api/leads?limit=20&order=smart&offset=40&after_id=40&place_blocked=0&place_score=40")
          .json();
  // Past lead 40 the remaining uncalled leads 41 to 50 come first, then the sunk leads in id
  // order, because they tie at a lower score.
  EXPECT_EQ(itemIds(last), (Ids{"41", "42", "43", "44", "45", "46", "47", "48", "49", "50",
                                "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10"}));
  // Without its key the place takes the lead's present one: lead 10 now scores 0,
  // behind the thirty uncalled leads.
  json present = app.get("/api/leads?limit=3&order=smart&after_id=10").json();
  EXPECT_EQ(itemIds(present), (Ids{"11", "12", "13"}));
  // The 30 uncalled leads and leads 1 to 10 now come before this page: 30 + 10 = 40.
  EXPECT_EQ(present["offset"], 40);
  // Values that are not whole numbers leave the offset in charge.
  json ignored = app.get("/api/leads?limit=3&offset=5&after_id=x").json();
  // Without smart order or a usable after_id, offset 5 skips leads 1 to 5.
  EXPECT_EQ(itemIds(ignored), (Ids{"6", "7", "8"}));
}

TEST(Queue, ProgressCountsTheUncalledLeadsOfTheFilterAndTodaysCalls) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(),
          leadInsertSQL({{"name", "A"}, {"industry", "IT"}}) +
              leadInsertSQL({{"name", "B"}, {"industry", "IT"}}) +
              leadInsertSQL({{"name", "C"}, {"industry", "建設業"}}) +
              leadInsertSQL({{"name", "D"}, {"industry", "IT"}, {"status", "再架電"}}));
  // This call makes lead 1 no longer uncalled and gives the day its one call. The idempotency key
  // is sent along with it.
  ASSERT_EQ(app.postJSON("/api/call",
                         {{"lead_id", "1"}, {"result", "不通"}, {"idempotency_key", "progress-1"}})
                .status,
            200);
  struct Case {
    std::string query;
    int uncalled;
  };
  // The uncalled count is taken within the filter: with no filter leads 2 and 3 count, and lead
  // 4's 再架電 status keeps it out. A filter on 再架電 therefore counts 0. calls_today stays 1 in every
  // case, whatever the filter.
  const Case cases[] = {
      {"", 2},
      {"?industry=IT", 1},
      {"?status=" + queryEscape("未架電") + "&query=C", 1},
      {"?status=" + queryEscape("再架電"), 0},
  };
  for (const Case& c : cases) {
    Reply r = app.get("/api/queue-progress" + c.query);
    ASSERT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.json(), (json{{"uncalled", c.uncalled}, {"calls_today", 1}})) << c.query;
  }
  // 301 bytes trip the same industry limit the list uses, with the same message.
  EXPECT_EQ(app.get("/api/queue-progress?industry=" + std::string(301, 'x')).json()["error"],
            "業種の検索条件が長すぎます");
  Reply post = app.post("/api/queue-progress", "");
  // Unlike the schedule routes, this one answers a wrong method with an empty body.
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.body, "");
}

}  // namespace
