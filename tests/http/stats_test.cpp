// The statistics bar, the industry and list-source lists, the valid-call
// definition with its revision, and the call dashboard, at a fixed local time
// (2025-04-15 10:00 in Tokyo).
#include <gtest/gtest.h>

#include "harness.h"
#include "lead_fixtures.h"

using namespace testing_app;

namespace {

// The statistics are read at a fixed moment in Tokyo time.
std::map<std::string, std::string> tokyoAtFixedClock() {
  // TZ is set so that local day and month boundaries fall in Tokyo time at the fixed clock.
  auto env = fixedClock("2025-04-15 10:00:00");
  env["TZ"] = "Asia/Tokyo";
  return env;
}

// Calls around today: two today, one yesterday, one tomorrow, one last month.
std::string callsAroundToday() {
  // Today's calls sit at the first second of the fixed day and one second before the clock.
  // Yesterday's last second and tomorrow's first second test both day edges, and one call falls in
  // the previous month.
  return callInsertSQL(1, "today-1", "2025-04-15T00:00:00+09:00", "不通") +
         callInsertSQL(1, "today-2", "2025-04-15T09:59:59+09:00", "アポ取得") +
         callInsertSQL(2, "yesterday", "2025-04-14T23:59:59+09:00", "アポ取得") +
         callInsertSQL(2, "tomorrow", "2025-04-16T00:00:00+09:00", "不通") +
         callInsertSQL(3, "last-month", "2025-03-31T12:00:00+09:00", "留守電");
}

TEST(Stats, CountsForTheStatisticsBar) {
  TempHome home;
  AppProcess app(home, tokyoAtFixedClock());
  // Four leads make leads 4. calls_today 2 counts only the two calls inside the fixed local day.
  // appointments_today 1 is the second of them, since yesterday's appointment falls outside the
  // day.
  sqlExec(home.databasePath(),
          leadInsertSQL({{"name", "一"}, {"callback_at", "2025-04-15T10:00"}}) +  // due now
              leadInsertSQL({{"name", "二"}, {"callback_at", "2025-04-15T10:01"}}) +
              leadInsertSQL(
                  {{"name", "三"}, {"callback_at", "2025-04-01T09:00"}, {"do_not_call", "1"}}) +
              leadInsertSQL({{"name", "四"}}) + callsAroundToday());
  // GET and POST must both return the exact bytes, key order included.
  for (const char* method : {"GET", "POST"}) {
    Reply r = app.send(method, "/api/stats", "");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"leads":4,"calls_today":2,"appointments_today":1,"due":2})"
                      "\n");
  }
  EXPECT_EQ(app.get("/api/stats", false).json()["error"], "認証エラー");
}

TEST(Stats, IndustriesAndListSources) {
  TempHome home;
  AppProcess app(home);
  // The industries expect trimming, because " 建設業 " and "建設業" become one item and the blank one is
  // dropped. "it" and "IT" stay separate, ordered as the expected array shows. For sources, a lead
  // counts under both its list_source and its import rows: A has leads 1 and 2 with lead 1 called,
  // B has lead 1 called, b has lead 3 uncalled, and the empty name is dropped.
  sqlExec(home.databasePath(),
          leadInsertSQL({{"name", "一"}, {"industry", " 建設業 "}, {"list_source", "A"}}) +
              leadInsertSQL({{"name", "二"}, {"industry", "建設業"}, {"list_source", "A"}}) +
              leadInsertSQL({{"name", "三"}, {"industry", "it"}}) +
              leadInsertSQL({{"name", "四"}, {"industry", "IT"}}) +
              leadInsertSQL({{"name", "五"}, {"industry", "Banana"}}) +
              leadInsertSQL({{"name", "六"}, {"industry", "apple"}}) +
              leadInsertSQL({{"name", "七"}, {"industry", "   "}}) +
              "INSERT INTO lead_import_sources(lead_id, source_name, imported_at) VALUES "
              "(1, 'B', 'x'), (2, 'A', 'x'), (3, 'b', 'x'), (4, '', 'x');" +
              callInsertSQL(1, "called", "2025-04-01T10:00:00+09:00", "不通"));
  Reply industries = app.get("/api/industries");
  ASSERT_EQ(industries.status, 200);
  EXPECT_EQ(industries.json()["items"], json::parse(R"(["apple","Banana","IT","it","建設業"])"));
  Reply sources = app.get("/api/list-sources");
  ASSERT_EQ(sources.status, 200);
  EXPECT_EQ(sources.json(), json::parse(R"({"items":[
      {"source":"A","total":2,"called":1},
      {"source":"B","total":1,"called":1},
      {"source":"b","total":1,"called":0}]})"));

  // The two routes refuse a wrong method differently: industries answers "method\n", while
  // list-sources answers with an empty body.
  Reply wrong = app.send("PUT", "/api/industries", "");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.body, "method\n");
  Reply wrongSources = app.send("POST", "/api/list-sources", "");
  EXPECT_EQ(wrongSources.status, 405);
  EXPECT_EQ(wrongSources.body, "");

  // Children are deleted before leads; with no rows left, both lists are empty rather than
  // missing.
  sqlExec(home.databasePath(),
          "DELETE FROM calls; DELETE FROM lead_import_sources; DELETE FROM leads;");
  EXPECT_EQ(app.get("/api/industries").body, "{\"items\":[]}\n");
  EXPECT_EQ(app.get("/api/list-sources").body, "{\"items\":[]}\n");
}

TEST(MetricsConfig, RevisionsGuardTheDefinition) {
  TempHome home;
  AppProcess app(home);
  EXPECT_EQ(app.get("/api/metrics-config").body,
            R"({"valid_results":[],"revision":0,"updated_at":"","configured":false})"
            "\n");
  // The first save must send revision 0, and the stored revision becomes 1.
  json first =
      app.postJSON("/api/metrics-config", {{"valid_results", {"アポ取得"}}, {"revision", 0}})
          .json();
  EXPECT_EQ(first["revision"], 1);
  EXPECT_EQ(first["configured"], true);
  EXPECT_FALSE(first["updated_at"].get<std::string>().empty());
  // Sending an old revision is refused with 409 and the stored definition stays as it was.
  Reply stale = app.postJSON("/api/metrics-config", {{"valid_results", {"不通"}}, {"revision", 0}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.json()["error"],
            "有効コールの定義が別画面で変更されました。画面を更新してから再設定してください");
  // The results are kept in the order sent, not sorted.
  json second = app.postJSON("/api/metrics-config",
                             {{"valid_results", {"見込みあり", "アポ取得"}}, {"revision", 1}})
                    .json();
  EXPECT_EQ(second["revision"], 2);
  EXPECT_EQ(second["valid_results"], json::parse(R"(["見込みあり","アポ取得"])"));

  struct Case {
    std::string body;
    // When error is null, only the 400 status is checked.
    const char* error;  // nullptr: the decoder's message
  };
  const char* invalid = "有効コールの定義に不正な結果が含まれています";
  // The cases are a duplicate, an unknown result, a null element, an empty or missing list, wrong
  // JSON types, truncated JSON and a body padded with 9000 extra characters. Each must be answered
  // 400.
  const Case cases[] = {
      {R"({"valid_results":["不通","不通"],"revision":2})", invalid},
      {R"({"valid_results":["話し中"],"revision":2})", invalid},
      {R"({"valid_results":["不通",null],"revision":2})", invalid},
      {R"({"valid_results":["話し中"],"revision":0})", invalid},  // checked before the revision
      {R"({"valid_results":[],"revision":2})", "有効コールに該当する結果を1つ以上選択してください"},
      {R"({"revision":2})", "有効コールに該当する結果を1つ以上選択してください"},
      {R"({"valid_results":"不通","revision":2})", nullptr},
      {R"({"valid_results":["不通"],"revision":"2"})", nullptr},
      {"{", nullptr},
      {R"({"valid_results":["不通"],"revision":2,"pad":")" + std::string(9000, 'x') + "\"}",
       nullptr},
  };
  for (const Case& c : cases) {
    Reply r = app.post("/api/metrics-config", c.body);
    EXPECT_EQ(r.status, 400) << c.body.substr(0, 80);
    if (c.error) {
      EXPECT_EQ(r.json()["error"], c.error) << c.body;
    }
  }
  // After all the refusals the revision is still 2, and the history holds only the two accepted
  // definitions in order.
  EXPECT_EQ(app.get("/api/metrics-config").json()["revision"], 2);
  EXPECT_EQ(sqlValue(home.databasePath(),
                     "SELECT group_concat(valid_results, ' ') FROM call_metric_setting_history"),
            R"(["アポ取得"] ["見込みあり","アポ取得"])");
  Reply wrong = app.send("DELETE", "/api/metrics-config", "");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.body, "");
}

json period(const json& dashboard, const char* name) {
  return dashboard["periods"][name];
}

TEST(CallDashboard, PeriodsCountsAndRates) {
  TempHome home;
  AppProcess app(home, tokyoAtFixedClock());
  // Visits with a visited_at count: 5 in all, 3 this month and 2 today, while the empty one is not
  // counted. A deal is won once, at its first win: deal 1's win this month does not count because
  // its first win was in March. That gives 2 wins in all but 1 this month.
  std::string visits =
      "INSERT INTO deals(id, lead_id, title, updated_at) VALUES (1, 1, 'd1', 'x'), "
      "(2, 2, 'd2', 'x'), (3, 3, 'd3', 'x');"
      "INSERT INTO sales_visits(deal_id, lead_id, visited_at, result, created_at, updated_at) "
      "VALUES (1, 1, '2025-04-10T10:00', '受注', 'x', 'x'), "  // a second win of deal 1
      "(1, 1, '2025-03-20T10:00', '受注', 'x', 'x'), "         // deal 1 first won in March
      "(2, 2, '2025-04-15T09:00', '受注', 'x', 'x'), "         // deal 2 won today
      "(2, 2, '2025-04-15T11:00', '継続商談', 'x', 'x'), "
      "(2, 2, '', '受注', 'x', 'x'), "  // not visited: not counted
      "(3, 3, '2025-02-01T10:00', '失注', 'x', 'x');";
  sqlExec(home.databasePath(), leadInsertSQL({{"name", "一"}}) + leadInsertSQL({{"name", "二"}}) +
                                   leadInsertSQL({{"name", "三"}}) + callsAroundToday() + visits);

  json d = app.get("/api/call-dashboard").json();
  EXPECT_EQ(d["definition"]["configured"], false);
  EXPECT_EQ(d["definition"]["valid_results"], json::array());
  EXPECT_EQ(
      d["rates_note"],
      "当月・本日は発生日時基準の件数です。訪問率・受注率は同じ案件を追跡した転換率ではありません"
      "。");
  std::vector<std::string> keys;
  for (auto it = d["periods"].begin(); it != d["periods"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"all", "month", "today"}));
  // With no definition, valid_calls and both call-based rates are null. visit_rate is visits per
  // appointment, 2/1 gives 200. win_rate is wins per visit, 1/2 gives 50.
  EXPECT_EQ(period(d, "today"), json::parse(R"({"calls":2,"valid_calls":null,"appointments":1,
      "visits":2,"wins":1,"valid_rate":null,"appointment_rate":null,"visit_rate":200.0,
      "win_rate":50.0})"));
  // The month counts every call except the previous month's one, including tomorrow's.
  EXPECT_EQ(period(d, "month")["calls"], 4);
  EXPECT_EQ(period(d, "month")["appointments"], 2);
  EXPECT_EQ(period(d, "month")["visits"], 3);
  EXPECT_EQ(period(d, "month")["wins"], 1);
  EXPECT_EQ(period(d, "all")["calls"], 5);
  EXPECT_EQ(period(d, "all")["visits"], 5);
  EXPECT_EQ(period(d, "all")["wins"], 2);
  // For all periods, 2 wins over 5 visits gives 40.
  EXPECT_DOUBLE_EQ(period(d, "all")["win_rate"].get<double>(), 40.0);

  app.postJSON("/api/metrics-config", {{"valid_results", {"アポ取得", "留守電"}}, {"revision", 0}});
  json c = app.get("/api/call-dashboard").json();
  EXPECT_EQ(c["definition"]["configured"], true);
  // Only アポ取得 and 留守電 are valid. Today has 1 valid call out of 2, giving 50, and 1 appointment
  // over 1 valid call, giving 100. In all, 3 of 5 calls are valid, giving 60, and 2 appointments
  // over 3 valid calls give 200/3.
  EXPECT_EQ(period(c, "today")["valid_calls"], 1);
  EXPECT_DOUBLE_EQ(period(c, "today")["valid_rate"].get<double>(), 50.0);
  EXPECT_DOUBLE_EQ(period(c, "today")["appointment_rate"].get<double>(), 100.0);
  EXPECT_EQ(period(c, "all")["valid_calls"], 3);
  EXPECT_DOUBLE_EQ(period(c, "all")["valid_rate"].get<double>(), 60.0);
  EXPECT_DOUBLE_EQ(period(c, "all")["appointment_rate"].get<double>(), 200.0 / 3.0);

  Reply wrong = app.send("POST", "/api/call-dashboard", "");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.body, "");
}

TEST(CallDashboard, EmptyPeriodsHaveNoRates) {
  TempHome home;
  AppProcess app(home);
  app.postJSON("/api/metrics-config", {{"valid_results", {"アポ取得"}}, {"revision", 0}});
  json all = app.get("/api/call-dashboard").json()["periods"]["all"];
  // Once a definition exists, valid_calls is 0 rather than null, and every rate with a zero
  // denominator is null.
  EXPECT_EQ(all, json::parse(R"({"calls":0,"valid_calls":0,"appointments":0,"visits":0,"wins":0,
      "valid_rate":null,"appointment_rate":null,"visit_rate":null,"win_rate":null})"));
  // A stored definition that is not JSON fails the dashboard.
  sqlExec(home.databasePath(), "UPDATE call_metric_settings SET valid_results='oops'");
  EXPECT_EQ(app.get("/api/call-dashboard").status, 500);
}

}  // namespace
