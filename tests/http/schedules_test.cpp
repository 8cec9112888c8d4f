// Callbacks and appointments: listing by kind and mode, moving and clearing with
// the change log, and the due alerts. The clock is fixed at
// 2025-04-01 10:00 UTC.
#include <gtest/gtest.h>

#include "harness.h"

using namespace testing_app;

namespace {

// The program with its clock starting at `clock` (UTC).
class ClockedApp : public AppProcess {
 public:
  // TZ is forced to UTC so the program's notion of now and of the current minute agrees with the
  // UTC clock value.
  ClockedApp(const TempHome& home, const std::string& clock) : AppProcess(home, env(clock)) {}

 private:
  // The map from fixedClock is copied and only TZ is added or overwritten.
  static std::map<std::string, std::string> env(const std::string& clock) {
    auto e = fixedClock(clock);
    e["TZ"] = "UTC";
    return e;
  }
};

const char* const kTenOClock = "2025-04-01 10:00:00";

// The program is started and stopped at once, and the tests insert rows through sqlExec right
// after this, so they rely on that start having left the database with its tables. The clocked
// program starts only after the rows exist.
void createDatabase(const TempHome& home) {
  AppProcess app(home);
}

// Lead `id` with the given callback, appointment and do-not-call mark.
std::string leadSQL(int id, const std::string& phone, const std::string& callback,
                    const std::string& appointment = "", int doNotCall = 0) {
  // Every lead gets status 再架電, a memo and a contact built from its id, and a unique import key.
  // Arguments are pasted between quotes as they are, so they must not contain a single quote. An
  // empty callback or appointment is stored as empty text.
  std::string n = std::to_string(id);
  return "INSERT INTO leads(id, name, phone, status, memo, contact_name, callback_at, "
         "appointment_at, do_not_call, import_key) VALUES (" +
         n + ", '会社" + n + "', '" + phone + "', '再架電', 'メモ" + n + "', '担当" + n + "', '" +
         callback + "', '" + appointment + "', " + std::to_string(doNotCall) + ", 'k" + n + "');";
}

std::vector<std::string> ids(const json& list) {
  std::vector<std::string> out;
  for (const auto& item : list["items"]) out.push_back(item["id"]);
  return out;
}

std::string errorOf(const Reply& r) {
  return r.json()["error"].get<std::string>();
}

// A callback exactly at 10:00 counts as due, like earlier ones, and upcoming means strictly later.
// Leads with equal times are listed by id. A missing mode lists both. Lead 5 has no callback, so
// it appears in no list.
TEST(Schedules, ListsByKindAndMode) {
  TempHome home;
  createDatabase(home);
  sqlExec(home.databasePath(),
          leadSQL(1, "03-0000-0001", "2025-04-01T10:01") +                          // upcoming
              leadSQL(2, "03-0000-0002", "2025-04-01T10:00", "2025-04-02T09:00") +  // due now
              leadSQL(3, "03-0000-0003", "2025-03-31T18:00") +                      // overdue
              leadSQL(4, "03-0000-0004", "2025-03-31T18:00", "2025-03-01T09:00") +  // tie: by id
              leadSQL(5, "03-0000-0005", ""));
  ClockedApp app(home, kTenOClock);

  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"kind=callback&mode=due", {"3", "4", "2"}},
      {"kind=callback&mode=upcoming", {"1"}},
      {"kind=callback&mode=all", {"3", "4", "2", "1"}},
      {"kind=callback", {"3", "4", "2", "1"}},
      {"kind=appointment&mode=due", {"4"}},
      {"kind=appointment&mode=upcoming", {"2"}},
  };
  for (const Case& c : cases) {
    Reply r = app.get("/api/schedules?" + c.query);
    ASSERT_EQ(r.status, 200) << c.query;
    auto list = r.json();
    EXPECT_EQ(ids(list), c.ids) << c.query;
    EXPECT_EQ(list["total"], c.ids.size()) << c.query;
    EXPECT_EQ(list["shown"], c.ids.size()) << c.query;
  }
  // The appointment list holds lead 4 (past) and lead 2 (future), so index 1 is lead 2. Its item
  // carries exactly these keys, with the appointment time under "at".
  auto item = app.get("/api/schedules?kind=appointment").json()["items"][1];
  EXPECT_EQ(item, json({{"id", "2"},
                        {"name", "会社2"},
                        {"phone", "03-0000-0002"},
                        {"status", "再架電"},
                        {"at", "2025-04-02T09:00"},
                        {"memo", "メモ2"},
                        {"contact_name", "担当2"}}));

  struct Bad {
    std::string query, error;
  };
  // An unknown mode has its own message. A kind that is unknown or missing gets the kind message,
  // even when the mode is valid or missing.
  const Bad bad[] = {{"kind=callback&mode=today", "表示条件が不正です"},
                     {"kind=visit&mode=due", "予定種別が不正です"},
                     {"mode=all", "予定種別が不正です"}};
  for (const Bad& b : bad) {
    Reply r = app.get("/api/schedules?" + b.query);
    EXPECT_EQ(r.status, 400) << b.query;
    EXPECT_EQ(errorOf(r), b.error) << b.query;
  }
  Reply post = app.post("/api/schedules", "");
  EXPECT_EQ(post.status, 405);
  // The schedule routes answer a wrong method with 405 and the plain text "method".
  EXPECT_EQ(post.body, "method\n");
}

TEST(Schedules, ListsAtMostAHundredEarliest) {
  TempHome home;
  createDatabase(home);
  std::string sql;
  for (int i = 1; i <= 150; ++i) {
    // Pairs of leads share a minute, so ties are ordered by id.
    char at[32];
    snprintf(at, sizeof at, "2025-05-%02dT09:%02d", 1 + (150 - i) / 60, ((150 - i) / 2) % 60);
    sql += leadSQL(i, "", at);
  }
  sqlExec(home.databasePath(), sql);
  ClockedApp app(home, kTenOClock);
  auto list = app.get("/api/schedules?kind=callback&mode=upcoming").json();
  EXPECT_EQ(list["total"], 150);
  EXPECT_EQ(list["shown"], 100);
  ASSERT_EQ(list["items"].size(), 100u);
  // The fixed-width time text sorts correctly as a string, so the database's own ORDER BY
  // callback_at, id gives the expected first hundred.
  auto all =
      sqlRows(home.databasePath(), "SELECT id FROM leads ORDER BY callback_at, id LIMIT 100");
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(list["items"][i]["id"], all[i][0]) << i;
}

TEST(Schedules, UpdateMovesOrClearsAndLogsEachChange) {
  TempHome home;
  createDatabase(home);
  sqlExec(home.databasePath(), leadSQL(1, "03-0000-0001", "2025-04-01T10:00") +
                                   leadSQL(2, "03-0000-0002", "", "2025-04-03T15:00"));
  ClockedApp app(home, kTenOClock);
  auto update = [&](const json& body) { return app.postJSON("/api/schedule/update", body); };

  Reply moved = update(
      {{"kind", "callback"}, {"lead_id", "1"}, {"action", "set"}, {"at", "2025-04-02T11:30"}});
  EXPECT_EQ(moved.status, 200);
  // The reply body is compared byte for byte, newline included.
  EXPECT_EQ(moved.body, "{\"saved\":true}\n");
  // Clearing ignores the time sent.
  EXPECT_EQ(
      update({{"kind", "appointment"}, {"lead_id", "2"}, {"action", "clear"}, {"at", "garbage"}})
          .status,
      200);
  // Unchanged values write nothing: the same callback again, an empty appointment cleared.
  EXPECT_EQ(
      update(
          {{"kind", "callback"}, {"lead_id", "1"}, {"action", "set"}, {"at", "2025-04-02T11:30"}})
          .status,
      200);
  EXPECT_EQ(update({{"kind", "appointment"}, {"lead_id", "1"}, {"action", "clear"}}).status, 200);

  // Only the schedule columns change: status and memo stay as they were, and no call row is
  // written, so a schedule edit is not a call.
  fs::path db = home.databasePath();
  EXPECT_EQ(sqlRows(db, "SELECT callback_at, appointment_at, status, memo FROM leads ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"2025-04-02T11:30", "", "再架電", "メモ1"},
                                                   {"", "", "再架電", "メモ2"}}));
  // Only two rows exist: the repeated set and the clear of an empty appointment logged nothing.
  // changed_at comes from the fixed clock, so comparing its first 16 characters checks the minute.
  EXPECT_EQ(
      sqlRows(db,
              "SELECT lead_id, kind, before_at, after_at, action, "
              "substr(changed_at, 1, 16) FROM schedule_changes ORDER BY id"),
      (std::vector<std::vector<std::string>>{
          {"1", "callback", "2025-04-01T10:00", "2025-04-02T11:30", "set", "2025-04-01T10:00"},
          {"2", "appointment", "2025-04-03T15:00", "", "clear", "2025-04-01T10:00"}}));
  EXPECT_EQ(sqlValue(db, "SELECT count(*) FROM calls"), "0");
  EXPECT_EQ(app.get("/api/schedules?kind=appointment").body,
            "{\"items\":[],\"total\":0,\"shown\":0}\n");

  struct Bad {
    json body;
    std::string error;
  };
  // A lead_id of 20 nines is beyond 64 bits and is an invalid id, while 18446744073709551615 (the
  // largest unsigned 64-bit value) parses and is then not found. A calendar date that does not
  // exist, and a time with seconds, are both rejected. A numeric lead_id fails to decode, so no
  // message is checked for it.
  const Bad bad[] = {
      {{{"kind", "visit"}, {"lead_id", "1"}, {"action", "set"}, {"at", "2025-04-02T11:30"}},
       "予定種別が不正です"},
      {{{"kind", "callback"}, {"lead_id", "-1"}, {"action", "set"}, {"at", "2025-04-02T11:30"}},
       "顧客IDが不正です"},
      {{{"kind", "callback"}, {"lead_id", "abc"}, {"action", "clear"}}, "顧客IDが不正です"},
      {{{"kind", "callback"}, {"lead_id", ""}, {"action", "clear"}}, "顧客IDが不正です"},
      {{{"kind", "callback"}, {"lead_id", "1"}, {"action", "move"}}, "操作が不正です"},
      {{{"kind", "callback"}, {"lead_id", "1"}, {"action", "set"}, {"at", "2024-02-30T09:00"}},
       "日時を正しく入力してください"},
      {{{"kind", "callback"}, {"lead_id", "1"}, {"action", "set"}, {"at", "2025-04-02T11:30:00"}},
       "日時を正しく入力してください"},
      {{{"kind", "callback"}, {"lead_id", "999"}, {"action", "clear"}}, "顧客が見つかりません"},
      {{{"kind", "callback"}, {"lead_id", "99999999999999999999"}, {"action", "clear"}},
       "顧客IDが不正です"},
      {{{"kind", "callback"}, {"lead_id", "18446744073709551615"}, {"action", "clear"}},
       "顧客が見つかりません"},
      {{{"kind", "callback"}, {"lead_id", 1}, {"action", "clear"}}, ""},  // not text: undecodable
  };
  for (const Bad& b : bad) {
    Reply r = update(b.body);
    EXPECT_EQ(r.status, 400) << b.body.dump();
    if (!b.error.empty()) {
      EXPECT_EQ(errorOf(r), b.error) << b.body.dump();
    }
  }
  // Truncated JSON is refused with 400 as well.
  EXPECT_EQ(app.post("/api/schedule/update", "{\"kind\":").status, 400);
  // None of the rejected requests added a change row.
  EXPECT_EQ(sqlValue(db, "SELECT count(*) FROM schedule_changes"), "2");
  Reply get = app.get("/api/schedule/update");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.body, "method\n");
}

TEST(Schedules, DueAlertsListDueCallbacksWithTheirBlock) {
  TempHome home;
  createDatabase(home);
  // Lead 1 is marked do-not-call. Lead 2 writes the same number with brackets and spaces. Lead 3
  // is due at exactly 10:00 and lead 4 a minute later.
  std::string sql = leadSQL(1, "03-1111-2222", "2025-04-01T09:00", "", 1) +  // marked
                    leadSQL(2, "(03) 1111 2222", "2025-04-01T09:30") +       // same number
                    leadSQL(3, "03-3333-4444", "2025-04-01T10:00") +         // due this minute
                    leadSQL(4, "03-5555-6666", "2025-04-01T10:01");          // not yet
  // 130 overdue callbacks bring the due total to 133, more than one list can show.
  for (int i = 10; i < 140; ++i) sql += leadSQL(i, "", "2025-03-01T08:00");
  sqlExec(home.databasePath(), sql);
  {
    ClockedApp app(home, kTenOClock);

    struct Case {
      std::string query;
      size_t shown;
    };
    // A limit that is zero, missing, above 100, negative or not a number falls back to 100; 5 and
    // 100 are honored. The total always counts every due callback.
    const Case cases[] = {{"", 100},          {"?limit=0", 100}, {"?limit=500", 100},
                          {"?limit=-3", 100}, {"?limit=x", 100}, {"?limit=5", 5},
                          {"?limit=100", 100}};
    for (const Case& c : cases) {
      Reply r = app.get("/api/alerts" + c.query);
      ASSERT_EQ(r.status, 200) << c.query;
      auto list = r.json();
      EXPECT_EQ(list["total"], 133) << c.query;
      EXPECT_EQ(list["shown"], c.shown) << c.query;
      EXPECT_EQ(list["items"].size(), c.shown) << c.query;
      EXPECT_EQ(list["checked_at"], "2025-04-01T10:00") << c.query;
    }
    auto list = app.get("/api/alerts?limit=100").json();
    auto items = list["items"];
    // The 130 filler leads share one time that is earlier than the rest, so they lead the list in
    // id order.
    EXPECT_EQ(items[0]["id"], "10");  // earliest first, ties by id
    EXPECT_EQ(items[1]["id"], "11");
    std::string keys;
    for (auto it = items[0].begin(); it != items[0].end(); ++it) keys += it.key() + ",";
    // The keys must appear in exactly this order. An alert adds "blocked" to the fields a schedule
    // item has.
    EXPECT_EQ(keys, "id,name,phone,status,at,memo,contact_name,blocked,");

    // With fewer due leads every one is listed.
    sqlExec(home.databasePath(), "UPDATE leads SET callback_at = '' WHERE id >= 10");
    auto due = app.get("/api/alerts").json();
    EXPECT_EQ(ids(due), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(due["items"][0]["blocked"], true);  // its own mark
    EXPECT_EQ(due["items"][1]["blocked"], true);  // its number, through the index
    EXPECT_EQ(due["items"][2]["blocked"], false);
    EXPECT_EQ(due["items"][1]["at"], "2025-04-01T09:30");
    Reply post = app.post("/api/alerts", "");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.body, "method\n");
  }
  // A minute later the next callback is due as well.
  ClockedApp later(home, "2025-04-01 10:01:00");
  auto due = later.get("/api/alerts").json();
  // At 10:01 lead 4's callback is no longer in the future, so all four leads are listed, earliest
  // first.
  EXPECT_EQ(ids(due), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(due["checked_at"], "2025-04-01T10:01");
}

}  // namespace
