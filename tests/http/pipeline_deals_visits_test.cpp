// Deals and sales visits over HTTP: a deal opened after an appointment saved in
// the calling view, its stages and list, visits planned and then done with their
// revisions and edit history, stale revisions answered 409, the dashboard's
// visit and win counts, the listing order, and the refusals of the three routes.
#include <gtest/gtest.h>

#include "pipeline_fixtures.h"

using namespace testing_app;

namespace {

// The text every 409 answer carries when a visit's revision does not match the stored one.
const char* kConflict =
    "訪問記録が別の画面で更新されました。最新の履歴を読み込んでから再編集してください";

// An id of 0 asks for a new deal; any other id updates that deal and must exist. The memo is
// always empty.
json deal(const std::string& leadID, const std::string& title, const std::string& stage,
          int64_t amount, int64_t id = 0) {
  return {{"id", id},       {"lead_id", leadID}, {"title", title},
          {"stage", stage}, {"amount", amount},  {"memo", ""}};
}

// Id 0 with revision 0 creates a visit. An empty visited_at together with the result 未実施 marks it
// as not yet done. The refusals show that either field set without the other is rejected.
json plannedVisit(int64_t dealID, const std::string& scheduledAt) {
  return {{"id", 0},
          {"deal_id", dealID},
          {"lead_id", ""},
          {"appointment_owner", "田中"},
          {"visit_owner", "鈴木"},
          {"scheduled_at", scheduledAt},
          {"visited_at", ""},
          {"result", "未実施"},
          {"memo", ""},
          {"next_action", ""},
          {"next_at", ""},
          {"revision", 0}};
}

// The rows go straight into the database, in this order, so the tests can rely on lead ids "1" and
// "2".
std::string twoLeads() {
  return leadInsertSQL({{"name", "株式会社テスト"}, {"phone", "03-1234-5678"}}) +
         leadInsertSQL({{"name", "別会社"}, {"phone", "06-1234-5678"}});
}

}  // namespace

TEST(PipelineDeals, ADealCarriedFromAnAppointmentSavedInTheCallingView) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), twoLeads());
  Reply call = app.postJSON("/api/call", {{"lead_id", "1"},
                                          {"result", "アポ取得"},
                                          {"appointment_at", "2025-04-10T14:00"},
                                          {"idempotency_key", "appointment-1"}});
  ASSERT_EQ(call.status, 200) << call.body;

  // The title's surrounding spaces are trimmed before storage, as the listing's "複合機リース" shows.
  Reply saved = app.postJSON("/api/deals", deal("1", " 複合機リース ", "見込み", 300000));
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body, "{\"saved\":true}\n");
  json list = app.get("/api/deals").json();
  EXPECT_EQ(list["total"], 1);
  ASSERT_EQ(list["items"].size(), 1u);
  json item = list["items"][0];
  EXPECT_EQ(item["id"], 1);
  EXPECT_EQ(item["lead_id"], "1");
  EXPECT_EQ(item["name"], "株式会社テスト");
  EXPECT_EQ(item["title"], "複合機リース");
  EXPECT_EQ(item["amount"], 300000);

  // A later save moves the deal up the list; the stage filter counts its own.
  ASSERT_EQ(app.postJSON("/api/deals", deal("2", "回線", "見込み", 0)).status, 200);
  // Back-dating every deal makes the next save of deal 1 the most recent. It then lists first even
  // though deal 2 was created after it.
  sqlExec(home.databasePath(), "UPDATE deals SET updated_at = '2000-01-01T00:00:00Z'");
  // The lead id is empty and the amount is 100000000000. That is the largest amount accepted,
  // since the Refusals test rejects 100000000001.
  ASSERT_EQ(app.postJSON("/api/deals", deal("", "複合機リース", "商談中", 100000000000, 1)).status,
            200);
  list = app.get("/api/deals").json();
  EXPECT_EQ(list["total"], 2);
  EXPECT_EQ(list["items"][0]["id"], 1);
  EXPECT_EQ(list["items"][0]["stage"], "商談中");
  EXPECT_EQ(list["items"][0]["lead_id"], "1");  // a deal never changes its lead
  json staged = app.get("/api/deals?stage=" + queryEscape("商談中")).json();
  EXPECT_EQ(staged["total"], 1);
  EXPECT_EQ(staged["items"].size(), 1u);
  EXPECT_EQ(app.get("/api/deals?stage=" + queryEscape("受注")).body,
            "{\"items\":[],\"total\":0}\n");
}

TEST(PipelineDeals, Refusals) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), twoLeads());
  struct Case {
    std::string body;
    std::string message;
  };
  // Lead ids must be decimal and non-negative. Type errors and an oversized body come back with
  // the decoder's own text, not a Japanese message.
  const Case cases[] = {
      {deal("1", "複合機", "", 0).dump(), "案件内容が不正です"},
      {deal("1", "   ", "見込み", 0).dump(), "案件名は1〜150文字で入力してください"},
      {deal("1", "複合機", "見込み", -1).dump(), "案件内容が不正です"},
      {deal("1", "複合機", "見込み", 100000000001).dump(), "案件内容が不正です"},
      {deal("abc", "複合機", "見込み", 0).dump(), "顧客IDが不正です"},
      {deal("-1", "複合機", "見込み", 0).dump(), "顧客IDが不正です"},
      {deal("99", "複合機", "見込み", 0).dump(), "顧客が見つかりません"},
      {deal("1", "複合機", "見込み", 0, 99).dump(), "案件が見つかりません"},
      {R"({"amount":1.5})", "json: cannot unmarshal number into field amount of type int64"},
      {R"({"title":")" + std::string(33000, 'x') + "\"}", "unexpected EOF"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(isError(app.post("/api/deals", c.body), 400, c.message)) << c.body.substr(0, 80);
  }
  EXPECT_TRUE(isError(app.get("/api/deals?stage=bogus"), 400, "案件状態が不正です"));
  EXPECT_TRUE(isWrongMethod(app.send("DELETE", "/api/deals", ""), "method\n"));
  // No refused request left a deal behind.
  EXPECT_EQ(count(home, "deals"), "0");
}

TEST(PipelineVisits, RevisionsKeepTheirEditHistory) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), twoLeads());
  ASSERT_EQ(app.postJSON("/api/deals", deal("1", "複合機リース", "見込み", 0)).status, 200);

  // A visit posted with another lead's id is stored under the deal's lead.
  json visit = plannedVisit(1, "2020-01-10T14:00");
  // The stored lead comes from the deal, so the posted lead "2" is overwritten with "1".
  visit["lead_id"] = "2";
  Reply created = app.postJSON("/api/sales-visits", visit);
  ASSERT_EQ(created.status, 200) << created.body;
  json v1 = created.json();
  EXPECT_EQ(v1["id"], 1);
  EXPECT_EQ(v1["lead_id"], "1");
  EXPECT_EQ(v1["revision"], 1);
  EXPECT_EQ(v1["created_at"], v1["updated_at"]);
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT lead_id FROM sales_visits"), "1");

  // Saving it unchanged keeps revision 1 and records no earlier version.
  Reply unchanged = app.postJSON("/api/sales-visits", v1);
  ASSERT_EQ(unchanged.status, 200) << unchanged.body;
  EXPECT_EQ(unchanged.json(), v1);
  EXPECT_EQ(count(home, "sales_visit_edit_history"), "0");

  // The visit is done: actual time and result.
  json done = v1;
  done["visited_at"] = "2020-01-10T15:00";
  done["result"] = "受注";
  done["memo"] = "契約締結";
  Reply edited = app.postJSON("/api/sales-visits", done);
  ASSERT_EQ(edited.status, 200) << edited.body;
  json v2 = edited.json();
  EXPECT_EQ(v2["revision"], 2);
  EXPECT_EQ(v2["created_at"], v1["created_at"]);
  EXPECT_NE(v2["updated_at"], v1["updated_at"]);

  // A second tab still holding revision 1 is refused and changes nothing.
  json stale = done;
  stale["memo"] = "別タブ";
  EXPECT_TRUE(isError(app.postJSON("/api/sales-visits", stale), 409, kConflict));
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT memo || '|' || revision FROM sales_visits"),
            "契約締結|2");

  Reply history = app.get("/api/visit-edit-history?visit_id=1");
  ASSERT_EQ(history.status, 200) << history.body;
  json items = history.json()["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["revision"], 1);
  // A history row keeps the whole previous version under "old". Its changed_at is the new
  // version's updated_at.
  EXPECT_EQ(items[0]["old"], v1);
  EXPECT_EQ(items[0]["changed_at"], v2["updated_at"]);

  // The listing shows the current version with its deal's title.
  json page = app.get("/api/sales-visits?deal_id=1").json();
  EXPECT_EQ(page["total"], 1);
  EXPECT_EQ(page["offset"], 0);
  // Without an offset or limit in the query, the listing starts at 0 and returns up to 50 items.
  EXPECT_EQ(page["limit"], 50);
  json expected = v2;
  expected["deal_title"] = "複合機リース";
  EXPECT_EQ(page["items"][0], expected);

  // The dashboard counts the done visit and its deal's first win; the deal's
  // stage is left as it was.
  json all = app.get("/api/call-dashboard").json()["periods"]["all"];
  EXPECT_EQ(all["visits"], 1);
  EXPECT_EQ(all["wins"], 1);
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT stage FROM deals"), "見込み");
}

TEST(PipelineVisits, ListingOrderAndPaging) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), twoLeads());
  ASSERT_EQ(app.postJSON("/api/deals", deal("1", "複合機", "見込み", 0)).status, 200);
  ASSERT_EQ(app.postJSON("/api/deals", deal("1", "回線", "見込み", 0)).status, 200);
  auto post = [&](json v) { ASSERT_EQ(app.postJSON("/api/sales-visits", v).status, 200); };
  json early = plannedVisit(1, "2025-04-01T10:00");
  early["visited_at"] = "2025-04-01T10:00";
  early["result"] = "継続商談";
  post(early);                                // id 1: done 04-01
  post(plannedVisit(2, "2025-04-08T10:00"));  // id 2: planned 04-08, other deal
  json late = plannedVisit(1, "2025-03-01T10:00");
  late["visited_at"] = "2025-04-05T10:00";
  late["result"] = "見積提出";
  post(late);  // id 3: planned long ago, done 04-05
  for (int i = 0; i < 50; ++i) post(plannedVisit(2, "2024-01-01T10:00"));  // ids 4..53

  // Both deals belong to lead 1, so all 53 visits count. The order, newest first, goes by the
  // visit time when done and the planned time otherwise: id 2 (04-08), id 3 (done 04-05 though
  // planned 03-01), id 1 (04-01), then the 2024 visits.
  json page = app.get("/api/sales-visits?lead_id=1").json();
  EXPECT_EQ(page["total"], 53);
  ASSERT_EQ(page["items"].size(), 50u);
  EXPECT_EQ(page["items"][0]["id"], 2);
  EXPECT_EQ(page["items"][0]["deal_title"], "回線");
  EXPECT_EQ(page["items"][1]["id"], 3);
  EXPECT_EQ(page["items"][2]["id"], 1);
  EXPECT_EQ(page["items"][3]["id"], 53);  // equal times: the newest id first
  // Offset 50 leaves the last three 2024 visits, ids 6, 5 and 4. Because equal times put the
  // newest id first, id 4 comes last.
  json rest = app.get("/api/sales-visits?lead_id=1&offset=50").json();
  EXPECT_EQ(rest["offset"], 50);
  ASSERT_EQ(rest["items"].size(), 3u);
  EXPECT_EQ(rest["items"][2]["id"], 4);
  EXPECT_EQ(app.get("/api/sales-visits?deal_id=1").json()["total"], 2);
  EXPECT_EQ(app.get("/api/sales-visits?lead_id=2").body,
            "{\"items\":[],\"total\":0,\"offset\":0,\"limit\":50}\n");
}

TEST(PipelineVisits, Refusals) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), twoLeads());
  ASSERT_EQ(app.postJSON("/api/deals", deal("1", "複合機", "見込み", 0)).status, 200);
  ASSERT_EQ(app.postJSON("/api/sales-visits", plannedVisit(1, "2025-04-10T14:00")).status, 200);

  // Each case starts from a fresh planned visit for deal 1 and overrides only the listed fields.
  auto visitWith = [](json changes) {
    json v = plannedVisit(1, "2025-04-10T14:00");
    for (auto it = changes.begin(); it != changes.end(); ++it) v[it.key()] = it.value();
    return v;
  };
  struct Case {
    json body;
    int status;
    std::string message;
  };
  // The date checks reject 02-30, which does not exist, and an hour without its leading zero. A
  // new visit with revision 3, and visit 1 sent with revision 0, both fail as stale. A
  // 17000-character memo exceeds the body limit before any field is checked.
  const Case cases[] = {
      {visitWith({{"visited_at", "2025-04-10T15:00"}}), 400, "訪問実施後の結果を選択してください"},
      {visitWith({{"result", "受注"}}), 400,
       "訪問結果を確定する場合は訪問実施日時を入力してください"},
      {visitWith({{"scheduled_at", "2025-02-30T10:00"}}), 400, "日時を正しく指定してください"},
      {visitWith({{"scheduled_at", "2025-04-10T9:00"}}), 400, "日時を正しく指定してください"},
      {visitWith({{"deal_id", 0}}), 400, "案件・訪問IDが不正です"},
      {visitWith({{"deal_id", 99}}), 400, "案件が見つかりません"},
      {visitWith({{"id", 99}, {"revision", 1}}), 400, "訪問記録が見つかりません"},
      {visitWith({{"revision", 3}}), 409, kConflict},
      {visitWith({{"id", 1}, {"revision", 0}}), 409, kConflict},
      {visitWith({{"memo", std::string(17000, 'x')}}), 400, "http: request body too large"},
      {visitWith({{"revision", "1"}}), 400,
       "json: cannot unmarshal string into field revision of type int64"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(isError(app.postJSON("/api/sales-visits", c.body), c.status, c.message))
        << c.body.dump().substr(0, 120);
  }
  // None of the refusals added a visit or changed visit 1, since no history row appeared.
  EXPECT_EQ(count(home, "sales_visits"), "1");
  EXPECT_EQ(count(home, "sales_visit_edit_history"), "0");

  const char* oneOwner = "企業IDか案件IDを一つ指定してください";
  // Both owners, neither, and offsets outside 0..1000000 all get the same owner message. A
  // non-numeric deal_id, offset or visit_id gets the number parser's text instead.
  const std::pair<const char*, const char*> queries[] = {
      {"/api/sales-visits?lead_id=1&deal_id=1", oneOwner},
      {"/api/sales-visits", oneOwner},
      {"/api/sales-visits?lead_id=1&offset=1000001", oneOwner},
      {"/api/sales-visits?lead_id=1&offset=-1", oneOwner},
      {"/api/sales-visits?lead_id=1a", "企業IDが不正です"},
      {"/api/sales-visits?deal_id=x", "parsing \"x\": invalid syntax"},
      {"/api/sales-visits?lead_id=1&offset=1.5", "parsing \"1.5\": invalid syntax"},
      {"/api/visit-edit-history?visit_id=0", "訪問IDが不正です"},
      {"/api/visit-edit-history", "訪問IDが不正です"},
      {"/api/visit-edit-history?visit_id=99", "訪問記録が見つかりません"},
      {"/api/visit-edit-history?visit_id=abc", "parsing \"abc\": invalid syntax"},
  };
  for (const auto& [path, message] : queries) {
    EXPECT_TRUE(isError(app.get(path), 400, message)) << path;
  }
  // 1000000 is the largest offset accepted.
  EXPECT_EQ(app.get("/api/sales-visits?lead_id=1&offset=1000000").status, 200);
  EXPECT_TRUE(isWrongMethod(app.send("PUT", "/api/sales-visits", "{}"), ""));
  EXPECT_TRUE(isWrongMethod(app.post("/api/visit-edit-history", "{}"), ""));

  // A history row that no longer decodes fails the whole read with the decoder's text.
  sqlExec(home.databasePath(),
          "INSERT INTO sales_visit_edit_history(visit_id, old_revision, old_payload, changed_at) "
          "VALUES (1, 1, '{\"id\":\"x\"}', 'now')");
  // The history row stores the old version as JSON. A row whose id is a string cannot be decoded,
  // and that fails the whole read.
  EXPECT_TRUE(isError(app.get("/api/visit-edit-history?visit_id=1"), 400,
                      "json: cannot unmarshal string into field id of type int64"));
}

TEST(PipelineVisits, AFailedEditLeavesNeitherHistoryNorChange) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), twoLeads());
  ASSERT_EQ(app.postJSON("/api/deals", deal("1", "複合機", "見込み", 0)).status, 200);
  Reply created = app.postJSON("/api/sales-visits", plannedVisit(1, "2025-04-10T14:00"));
  ASSERT_EQ(created.status, 200);
  // From here on, any update of a visit fails, and the trigger's text reaches the reply.
  sqlExec(home.databasePath(), failingTriggerSQL("sales_visits", "UPDATE"));
  json edit = created.json();
  edit["memo"] = "訂正";
  Reply r = app.postJSON("/api/sales-visits", edit);
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("disk says no"), std::string::npos) << r.body;
  // The history row for revision 1 is not kept when the update fails. The visit keeps its empty
  // memo and revision 1.
  EXPECT_EQ(count(home, "sales_visit_edit_history"), "0");
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT memo || '|' || revision FROM sales_visits"),
            "|1");
}
