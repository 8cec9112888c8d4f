// Saving a call write-up over HTTP: validation in order, idempotency, blocked
// leads and numbers, conflicts with changes made in another window, and the one
// transaction that stores the call and moves the lead together or not at all.
#include <gtest/gtest.h>

#include <regex>

#include "harness.h"
#include "lead_fixtures.h"

using namespace testing_app;

namespace {

// A write-up for lead 1 with a fresh key; tests override fields.
json writeUp(json fields = json::object()) {
  static int counter = 0;
  json call = {{"lead_id", "1"},
               {"result", "不通"},
               {"idempotency_key", "key-" + std::to_string(++counter) + "-abcdefgh"}};
  for (auto it = fields.begin(); it != fields.end(); ++it) call[it.key()] = it.value();
  return call;
}

std::string leadColumn(const TempHome& home, const std::string& column, int id = 1) {
  return sqlValue(home.databasePath(),
                  "SELECT " + column + " FROM leads WHERE id=" + std::to_string(id));
}

std::string callCount(const TempHome& home) {
  return sqlValue(home.databasePath(), "SELECT count(*) FROM calls");
}

TEST(CallRecording, ValidationMessagesComeInOrder) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), leadInsertSQL({{"phone", "03-1234-5678"}}));
  struct Case {
    json fields;
    const char* message;
  };
  const std::string memo10001(10001, 'm'), contact151(151, 'c');
  const Case cases[] = {
      {{{"result", "話し中"}, {"callback_action", "bogus"}, {"idempotency_key", "short"}},
       "架電結果を選択してください"},
      {{{"result", ""}}, "架電結果を選択してください"},
      {{{"callback_action", "bogus"}, {"callback_at", "bad"}}, "再架電予定の操作が不正です"},
      {{{"callback_action", "reschedule"}}, "再架電予定の操作と日時を確認してください"},
      {{{"callback_action", "complete"}, {"callback_at", "2025-04-01T10:00"}},
       "再架電予定の操作と日時を確認してください"},
      {{{"callback_action", "keep"}, {"callback_at", "2025-04-01T10:00"}},
       "再架電予定の操作と日時を確認してください"},
      {{{"result", "再架電"}, {"callback_action", "reschedule"}},
       "再架電予定の操作と日時を確認してください"},
      {{{"callback_at", "2025-13-01T10:00"}}, "再架電日時を正しく入力してください"},
      {{{"callback_action", "reschedule"}, {"callback_at", "2024-02-30T10:00"}},
       "再架電日時を正しく入力してください"},
      {{{"callback_at", "2025-04-01T10:00:00"}}, "再架電日時を正しく入力してください"},
      {{{"result", "再架電"}}, "再架電の結果には次回日時を指定してください"},
      {{{"result", "再架電"}, {"callback_action", "complete"}},
       "再架電の結果には次回日時を指定してください"},
      {{{"result", "アポ取得"}, {"idempotency_key", "short"}}, "アポ日時を指定してください"},
      {{{"idempotency_key", "1234567"}, {"memo", memo10001}}, "保存IDが不正です"},
      {{{"idempotency_key", std::string(129, 'k')}}, "保存IDが不正です"},
      {{{"memo", memo10001}}, "入力が長すぎます"},
      {{{"contact_name", contact151}}, "入力が長すぎます"},
      {{{"lead_id", "999"}}, "顧客が見つかりません"},
      {{{"lead_id", "abc"}}, "顧客が見つかりません"},
  };
  for (const Case& c : cases) {
    Reply r = app.postJSON("/api/call", writeUp(c.fields));
    EXPECT_EQ(r.status, 400) << c.fields.dump();
    EXPECT_EQ(r.json()["error"], c.message) << c.fields.dump();
  }
  EXPECT_EQ(callCount(home), "0");

  // The limits themselves are accepted.
  std::string contact150;
  for (int i = 0; i < 50; ++i) contact150 += "山";  // 150 bytes
  const json accepted[] = {
      {{"idempotency_key", std::string(8, 'a')}},
      {{"idempotency_key", std::string(128, 'b')}},
      {{"memo", std::string(10000, 'm')}, {"contact_name", contact150}},
      {{"result", "アポ取得"}, {"appointment_at", "来週火曜"}},  // not otherwise checked
      {{"result", "再架電"}, {"callback_at", "2024-02-29T23:59"}},
  };
  for (const json& fields : accepted) {
    Reply r = app.postJSON("/api/call", writeUp(fields));
    EXPECT_EQ(r.status, 200) << fields.dump() << r.body;
  }
  EXPECT_EQ(callCount(home), "5");
}

TEST(CallRecording, ASaveStoresTheCallAndMovesTheLeadOnce) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), leadInsertSQL({{"phone", "03-1234-5678"},
                                              {"memo", "前のメモ"},
                                              {"callback_at", "2025-04-01T09:00"},
                                              {"contact_name", "田中"}}));
  json body = writeUp({{"result", "再架電"},
                       {"memo", "午後に再度"},
                       {"callback_at", "2025-04-02T15:30"},
                       {"appointment_at", ""},
                       {"contact_name", "鈴木"},
                       {"id", "browser-id"},
                       {"called_at", "1999-01-01"},
                       {"unknown", 1}});
  Reply r = app.postJSON("/api/call", body);
  ASSERT_EQ(r.status, 200) << r.body;
  json saved = r.json();
  EXPECT_EQ(saved["saved"], true);
  EXPECT_EQ(saved["duplicate"], false);
  std::string id = saved["id"];
  EXPECT_EQ(id.size(), 48u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto row = sqlRows(home.databasePath(),
                     "SELECT id, lead_id, result, memo, callback_at, appointment_at, "
                     "contact_name, called_at FROM calls")[0];
  EXPECT_EQ(row[0], id);
  EXPECT_EQ(row[1], "1");
  EXPECT_EQ(row[2], "再架電");
  EXPECT_EQ(row[3], "午後に再度");
  EXPECT_EQ(row[4], "2025-04-02T15:30");
  EXPECT_EQ(row[6], "鈴木");
  EXPECT_TRUE(
      std::regex_match(row[7], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << row[7];
  EXPECT_EQ(leadColumn(home, "status"), "再架電");
  EXPECT_EQ(leadColumn(home, "memo"), "午後に再度");
  EXPECT_EQ(leadColumn(home, "callback_at"), "2025-04-02T15:30");
  EXPECT_EQ(leadColumn(home, "contact_name"), "鈴木");

  // The same write-up again is a duplicate and stores nothing.
  Reply again = app.postJSON("/api/call", body);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, "{\"saved\":true,\"duplicate\":true}\n");
  EXPECT_EQ(callCount(home), "1");
  // ... even once the lead has been blocked since.
  sqlExec(home.databasePath(), "UPDATE leads SET do_not_call=1");
  EXPECT_EQ(app.postJSON("/api/call", body).json()["duplicate"], true);
}

TEST(CallRecording, EachActionMovesTheLeadAsItSays) {
  TempHome home;
  AppProcess app(home);
  struct Case {
    json fields;
    const char* memo;
    const char* callback;
    const char* appointment;
    const char* contact;
  };
  const Case cases[] = {
      // Empty memo, appointment and contact leave the lead's own.
      {{{"result", "留守電"}}, "前", "2025-04-01T09:00", "2025-05-01T10:00", "田中"},
      {{{"callback_action", "keep"}, {"memo", "新"}},
       "新",
       "2025-04-01T09:00",
       "2025-05-01T10:00",
       "田中"},
      {{{"callback_action", "complete"}}, "前", "", "2025-05-01T10:00", "田中"},
      {{{"result", "アポ取得"}, {"appointment_at", "2025-06-01T13:00"}},
       "前",
       "2025-04-01T09:00",
       "2025-06-01T13:00",
       "田中"},
      // With an expected name, clearing the name clears it.
      {{{"contact_name", ""}, {"expected_contact_name", "田中"}},
       "前",
       "2025-04-01T09:00",
       "2025-05-01T10:00",
       ""},
      {{{"contact_name", "佐藤"}, {"expected_contact_name", nullptr}},
       "前",
       "2025-04-01T09:00",
       "2025-05-01T10:00",
       "佐藤"},
  };
  for (const Case& c : cases) {
    sqlExec(home.databasePath(), "DELETE FROM calls; DELETE FROM leads;" +
                                     leadInsertSQL({{"id", "1"},
                                                    {"memo", "前"},
                                                    {"callback_at", "2025-04-01T09:00"},
                                                    {"appointment_at", "2025-05-01T10:00"},
                                                    {"contact_name", "田中"}}));
    Reply r = app.postJSON("/api/call", writeUp(c.fields));
    ASSERT_EQ(r.status, 200) << c.fields.dump() << r.body;
    EXPECT_EQ(leadColumn(home, "memo"), c.memo) << c.fields.dump();
    EXPECT_EQ(leadColumn(home, "callback_at"), c.callback) << c.fields.dump();
    EXPECT_EQ(leadColumn(home, "appointment_at"), c.appointment) << c.fields.dump();
    EXPECT_EQ(leadColumn(home, "contact_name"), c.contact) << c.fields.dump();
    EXPECT_EQ(leadColumn(home, "status"), c.fields.value("result", "不通")) << c.fields.dump();
  }
}

TEST(CallRecording, BlockedLeadsAndNumbers) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(),
          leadInsertSQL({{"name", "一"}, {"phone", "03-1234-5678"}, {"do_not_call", "1"}}) +
              leadInsertSQL({{"name", "二"}, {"phone", "(03) 1234 5678"}}) +
              leadInsertSQL({{"name", "三"}, {"phone", "0312-34-56"}}) +
              leadInsertSQL({{"name", "四"}, {"phone", "0312.3456"}}) +
              leadInsertSQL({{"name", "五"}, {"phone", "06-9999-0000"}}) +
              leadInsertSQL({{"name", "六"}, {"phone", "06 9999 0000"}}) +
              "INSERT INTO dnc_numbers VALUES ('0312345678');");
  auto post = [&](const char* lead, const char* result) {
    return app.postJSON("/api/call", writeUp({{"lead_id", lead}, {"result", result}}));
  };
  EXPECT_EQ(post("1", "不通").json()["error"], "架電禁止の顧客です");
  EXPECT_EQ(post("2", "見込みあり").json()["error"],
            "同じ電話番号が架電禁止に登録されています。架電履歴は保存しません");
  EXPECT_EQ(callCount(home), "0");
  EXPECT_EQ(post("1", "架電禁止").status, 200);
  EXPECT_EQ(post("2", "架電禁止").status, 200);
  EXPECT_EQ(leadColumn(home, "do_not_call", 2), "1");
  EXPECT_EQ(leadColumn(home, "status", 2), "架電禁止");

  // Eight digits: the lead is marked, but its number blocks nobody.
  EXPECT_EQ(post("3", "架電禁止").status, 200);
  EXPECT_EQ(leadColumn(home, "do_not_call", 3), "1");
  EXPECT_EQ(post("4", "不通").status, 200);
  // Ten digits enter the index and block the other lead with that number.
  EXPECT_EQ(post("5", "架電禁止").status, 200);
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT group_concat(phone_digits) FROM dnc_numbers"),
            "0312345678,0699990000");
  EXPECT_EQ(post("6", "不通").json()["error"],
            "同じ電話番号が架電禁止に登録されています。架電履歴は保存しません");
  // A later call never clears the mark.
  EXPECT_EQ(post("5", "架電禁止").status, 200);
  EXPECT_EQ(leadColumn(home, "do_not_call", 5), "1");
  EXPECT_EQ(callCount(home), "6");
}

TEST(CallRecording, ChangesMadeInAnotherWindowAreConflicts) {
  TempHome home;
  AppProcess app(home);
  const char* callbackConflict =
      "再架電予定が別画面で変更されています。最新情報を再確認してください";
  const char* contactConflict = "担当者名が別画面で変更されています。最新情報を再確認してください";
  struct Case {
    json fields;
    const char* error;  // nullptr: saved
    const char* callback;
    const char* contact;
  };
  // The lead has callback 2025-04-01T09:00 and contact 田中 when each write-up arrives.
  const Case cases[] = {
      {{{"expected_callback_at", ""}, {"callback_action", "complete"}},
       callbackConflict,
       "2025-04-01T09:00",
       "田中"},
      {{{"expected_callback_at", ""}, {"callback_at", "2025-04-03T10:00"}},
       callbackConflict,
       "2025-04-01T09:00",
       "田中"},
      {{{"expected_callback_at", ""}, {"callback_action", "keep"}},
       nullptr,
       "2025-04-01T09:00",
       "田中"},
      {{{"expected_callback_at", "2025-04-01T09:00"}, {"callback_action", "complete"}},
       nullptr,
       "",
       "田中"},
      {{{"expected_callback_at", nullptr}, {"callback_action", "complete"}}, nullptr, "", "田中"},
      {{{"expected_contact_name", "佐藤"}, {"contact_name", "鈴木"}},
       contactConflict,
       "2025-04-01T09:00",
       "田中"},
      // Unchanged by the operator: the name is not written, so nothing conflicts.
      {{{"expected_contact_name", "佐藤"}, {"contact_name", "佐藤"}},
       nullptr,
       "2025-04-01T09:00",
       "田中"},
      {{{"expected_contact_name", "田中"}, {"contact_name", "鈴木"}},
       nullptr,
       "2025-04-01T09:00",
       "鈴木"},
      {{{"contact_name", "鈴木"}}, nullptr, "2025-04-01T09:00", "鈴木"},
      // The callback is checked before the contact.
      {{{"expected_callback_at", "x"},
        {"callback_action", "complete"},
        {"expected_contact_name", "x"},
        {"contact_name", "y"}},
       callbackConflict,
       "2025-04-01T09:00",
       "田中"},
  };
  for (const Case& c : cases) {
    sqlExec(home.databasePath(),
            "DELETE FROM calls; DELETE FROM leads;" +
                leadInsertSQL(
                    {{"id", "1"}, {"callback_at", "2025-04-01T09:00"}, {"contact_name", "田中"}}));
    Reply r = app.postJSON("/api/call", writeUp(c.fields));
    if (c.error) {
      EXPECT_EQ(r.status, 400) << c.fields.dump();
      EXPECT_EQ(r.json()["error"], c.error) << c.fields.dump();
      EXPECT_EQ(callCount(home), "0") << c.fields.dump();
      EXPECT_EQ(leadColumn(home, "status"), "未架電") << c.fields.dump();
    } else {
      EXPECT_EQ(r.status, 200) << c.fields.dump() << r.body;
    }
    EXPECT_EQ(leadColumn(home, "callback_at"), c.callback) << c.fields.dump();
    EXPECT_EQ(leadColumn(home, "contact_name"), c.contact) << c.fields.dump();
  }
}

// A failure after the call row is written must leave neither the call nor any
// lead change (nor the do-not-call entry) behind; the key stays usable.
TEST(CallRecording, AFailedTransactionLeavesNothingBehind) {
  TempHome home;
  AppProcess app(home);
  const char* triggers[] = {
      "CREATE TRIGGER fail_update BEFORE UPDATE ON leads BEGIN SELECT RAISE(ABORT,'x'); END;",
      "CREATE TRIGGER fail_index BEFORE INSERT ON dnc_numbers BEGIN SELECT RAISE(ABORT,'x'); END;",
  };
  for (const char* trigger : triggers) {
    sqlExec(home.databasePath(), "DELETE FROM calls; DELETE FROM leads; DELETE FROM dnc_numbers;" +
                                     leadInsertSQL({{"id", "1"}, {"phone", "03-1234-5678"}}) +
                                     trigger);
    json body = writeUp({{"result", "架電禁止"}, {"memo", "二度とかけないで"}});
    Reply r = app.postJSON("/api/call", body);
    EXPECT_EQ(r.status, 400) << trigger;
    std::string error = r.json()["error"];
    EXPECT_EQ(error.substr(error.size() - 3), ": x") << error;
    EXPECT_EQ(callCount(home), "0") << trigger;
    EXPECT_EQ(
        sqlRows(home.databasePath(), "SELECT status, memo, do_not_call FROM leads WHERE id=1")[0],
        (std::vector<std::string>{"未架電", "", "0"}))
        << trigger;
    EXPECT_EQ(sqlValue(home.databasePath(), "SELECT count(*) FROM dnc_numbers"), "0") << trigger;

    sqlExec(home.databasePath(),
            "DROP TRIGGER IF EXISTS fail_update;"
            "DROP TRIGGER IF EXISTS fail_index;");
    Reply retry = app.postJSON("/api/call", body);
    EXPECT_EQ(retry.status, 200) << retry.body;
    EXPECT_EQ(retry.json()["duplicate"], false);
    EXPECT_EQ(callCount(home), "1");
    EXPECT_EQ(leadColumn(home, "do_not_call"), "1");
  }
}

TEST(CallRecording, ProtocolRefusals) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), leadInsertSQL({{"id", "1"}}));
  Reply get = app.get("/api/call");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.body, "method\n");
  json big = writeUp({{"memo", std::string(103000, 'm')}});
  EXPECT_EQ(app.postJSON("/api/call", big).status, 400);
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"", 400},
      {"{", 400},
      {"[]", 400},
      {R"({"lead_id": 1, "result": "不通", "idempotency_key": "abcdefgh"})", 400},
      {R"({"lead_id": "1", "result": "不通", "idempotency_key": "abcdefgh"} trailing)", 200},
      {"null", 400},  // decodes to an empty write-up: no result
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.post("/api/call", c.body).status, c.status) << c.body;
  }
  EXPECT_EQ(app.post("/api/call", "null").json()["error"], "架電結果を選択してください");
  EXPECT_EQ(app.post("/api/call", "{}", false).status, 403);
}

}  // namespace
