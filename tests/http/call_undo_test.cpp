// Undoing a wrong save over HTTP: the call goes, the lead gets back what it had
// (status, memo, callback, appointment, contact person) with a history row per
// field, the statistics follow, and every case where taking it back would lose
// or contradict something is refused with its own message.
#include <gtest/gtest.h>

#include <functional>

#include "harness.h"
#include "lead_fixtures.h"

using namespace testing_app;

namespace {

const char* kNotLatest = "この企業にはその後の架電履歴があるため、取り消せません";

json writeUp(json fields) {
  static int counter = 0;
  json call = {{"lead_id", "1"},
               {"result", "不通"},
               {"idempotency_key", "undo-" + std::to_string(++counter) + "-abcdefgh"}};
  for (auto it = fields.begin(); it != fields.end(); ++it) call[it.key()] = it.value();
  return call;
}

// Saves and answers the new call's id.
std::string save(AppProcess& app, json fields = json::object()) {
  Reply r = app.postJSON("/api/call", writeUp(std::move(fields)));
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json().value("id", "");
}

Reply undo(AppProcess& app, const std::string& callId) {
  return app.postJSON("/api/call/undo", {{"call_id", callId}});
}

std::string leadFields(const TempHome& home, int id = 1) {
  return sqlValue(home.databasePath(),
                  "SELECT status || '|' || memo || '|' || callback_at || '|' || appointment_at "
                  "|| '|' || contact_name FROM leads WHERE id=" +
                      std::to_string(id));
}

std::string callCount(const TempHome& home) {
  return sqlValue(home.databasePath(), "SELECT count(*) FROM calls");
}

const std::string kBefore = "見込みあり|前回のメモ|2030-01-01T10:00||田中";

void seedLeads(const TempHome& home) {
  sqlExec(home.databasePath(), leadInsertSQL({{"name", "取消商事"},
                                              {"phone", "03-1111-2222"},
                                              {"status", "見込みあり"},
                                              {"memo", "前回のメモ"},
                                              {"callback_at", "2030-01-01T10:00"},
                                              {"contact_name", "田中"}}) +
                                   leadInsertSQL({{"name", "別会社"}, {"phone", "03-3333-4444"}}));
}

TEST(CallUndo, TakesBackTheSaveWithItsHistoryAndStatistics) {
  TempHome home;
  AppProcess app(home);
  seedLeads(home);
  std::string id = save(app, {{"result", "アポ取得"},
                              {"memo", "訪問日決定"},
                              {"callback_action", "complete"},
                              {"expected_callback_at", "2030-01-01T10:00"},
                              {"appointment_at", "2030-02-01T14:00"},
                              {"contact_name", "鈴木"},
                              {"expected_contact_name", "田中"}});
  save(app, {{"lead_id", "2"}});
  EXPECT_EQ(leadFields(home), "アポ取得|訪問日決定||2030-02-01T14:00|鈴木");
  json stats = app.get("/api/stats").json();
  EXPECT_EQ(stats["calls_today"], 2);
  EXPECT_EQ(stats["appointments_today"], 1);

  Reply r = undo(app, id);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), (json{{"undone", true}, {"call_id", id}, {"lead_id", "1"}}));
  EXPECT_EQ(leadFields(home), kBefore);
  EXPECT_EQ(callCount(home), "1");  // the other lead's call stays
  stats = app.get("/api/stats").json();
  EXPECT_EQ(stats["calls_today"], 1);
  EXPECT_EQ(stats["appointments_today"], 0);
  json today = app.get("/api/call-dashboard").json()["periods"]["today"];
  EXPECT_EQ(today["calls"], 1);
  EXPECT_EQ(today["appointments"], 0);

  // One history row per field put back, old value first, with the undo's origin.
  auto rows = sqlRows(home.databasePath(),
                      "SELECT field_name, old_value, new_value, origin FROM lead_field_changes "
                      "WHERE lead_id=1 ORDER BY id");
  const std::vector<std::vector<std::string>> want = {
      {"status", "アポ取得", "見込みあり", "架電保存の取り消し"},
      {"memo", "訪問日決定", "前回のメモ", "架電保存の取り消し"},
      {"callback_at", "", "2030-01-01T10:00", "架電保存の取り消し"},
      {"appointment_at", "2030-02-01T14:00", "", "架電保存の取り消し"},
      {"contact_name", "鈴木", "田中", "架電保存の取り消し"},
  };
  EXPECT_EQ(rows, want);

  // Once only.
  Reply again = undo(app, id);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json()["error"], "この保存はすでに取り消されています");
  EXPECT_EQ(callCount(home), "1");
}

TEST(CallUndo, OnlyTheLatestCallOfTheLeadAndInTurn) {
  TempHome home;
  AppProcess app(home);
  seedLeads(home);
  std::string first = save(app, {{"result", "留守電"}, {"memo", "一回目"}});
  std::string second = save(app, {{"result", "受付NG"}});
  Reply refused = undo(app, first);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.json()["error"], kNotLatest);
  EXPECT_EQ(callCount(home), "2");

  // Taken back newest first, each save returns the lead to the state before it.
  ASSERT_EQ(undo(app, second).status, 200);
  EXPECT_EQ(leadFields(home), "留守電|一回目|2030-01-01T10:00||田中");
  ASSERT_EQ(undo(app, first).status, 200);
  EXPECT_EQ(leadFields(home), kBefore);
  EXPECT_EQ(callCount(home), "0");
}

TEST(CallUndo, RefusalsLeaveEverythingAsItWas) {
  TempHome home;
  AppProcess app(home);
  seedLeads(home);
  struct Case {
    const char* name;
    std::function<std::string()> prepare;  // answers the call id to undo
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"changed in another window",
       [&] {
         std::string id = save(app);
         sqlExec(home.databasePath(), "UPDATE leads SET memo='別画面で編集' WHERE id=1");
         return id;
       },
       409,
       "保存後にこの企業の情報が別の画面で変更されたため、取り消せません。最新情報を確認してくださ"
       "い"},
      {"a later call stored elsewhere",
       [&] {
         std::string id = save(app);
         sqlExec(home.databasePath(),
                 callInsertSQL(1, "imported-later", "2099-01-01T00:00:00+09:00", "不通"));
         return id;
       },
       409, kNotLatest},
      {"never saved in this run", [] { return std::string(48, 'a'); }, 409,
       "取り消せる保存が見つかりません。取り消しは保存から60秒以内に限られます"},
      {"do-not-call",
       [&] {
         return save(app, {{"lead_id", "2"}, {"result", "架電禁止"}});
       },
       409, "架電禁止の保存は取り消せません。架電禁止は解除できない設定です"},
      {"not an id", [] { return std::string("not-a-call-id"); }, 400, "取り消す保存のIDが不正です"},
  };
  for (const Case& c : cases) {
    std::string id = c.prepare();
    std::string calls = callCount(home);
    std::string lead1 = leadFields(home), lead2 = leadFields(home, 2);
    Reply r = undo(app, id);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.json()["error"], c.message) << c.name;
    EXPECT_EQ(callCount(home), calls) << c.name;
    EXPECT_EQ(leadFields(home), lead1) << c.name;
    EXPECT_EQ(leadFields(home, 2), lead2) << c.name;
  }
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT do_not_call FROM leads WHERE id=2"), "1");
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT count(*) FROM lead_field_changes"), "0");
}

TEST(CallUndo, NothingIsUndoableAfterARestart) {
  TempHome home;
  std::string id;
  {
    AppProcess app(home);
    seedLeads(home);
    id = save(app);
  }
  AppProcess app(home);
  Reply r = undo(app, id);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.json()["error"],
            "取り消せる保存が見つかりません。取り消しは保存から60秒以内に限られます");
  EXPECT_EQ(callCount(home), "1");
}

TEST(CallUndo, ProtocolRefusals) {
  TempHome home;
  AppProcess app(home);
  Reply get = app.get("/api/call/undo");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.body, "method\n");
  struct Case {
    std::string body;
    const char* message;
  };
  const Case cases[] = {
      {"{", nullptr},
      {"{}", "取り消す保存のIDが不正です"},
      {R"({"call_id": 5})", nullptr},
      {R"({"call_id": ")" + std::string(2000, 'a') + "\"}", "http: request body too large"},
  };
  for (const Case& c : cases) {
    Reply r = app.post("/api/call/undo", c.body);
    EXPECT_EQ(r.status, 400) << c.body.substr(0, 40);
    if (c.message) {
      EXPECT_EQ(r.json()["error"], c.message) << c.body.substr(0, 40);
    }
  }
  EXPECT_EQ(app.post("/api/call/undo", "{}", false).status, 403);
}

}  // namespace
