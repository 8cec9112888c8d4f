// One lead with its call history and do-not-call flags, and the index that
// blocks every lead sharing a marked number.
#include <gtest/gtest.h>

#include "harness.h"

using namespace testing_app;

namespace {

// Starts the program once so the schema exists, then stops it.
void createDatabase(const TempHome& home) {
  AppProcess app(home);
  // Waiting for the exit before returning lets sqlExec write rows while no server holds the file;
  // the next AppProcess then finds them at start.
  app.post("/api/app/shutdown", "");
  app.waitExit();
}

// Values are pasted between quotes without escaping, so names and phones here must hold no single
// quote; import_key is name|phone| with an empty address part, e.g. "A社|03-1234-5678|".
std::string insertLeadSQL(const std::string& name, const std::string& phone, int doNotCall = 0) {
  return "INSERT INTO leads(name, phone, do_not_call, import_key) VALUES ('" + name + "', '" +
         phone + "', " + std::to_string(doNotCall) + ", '" + name + "|" + phone + "|');";
}

TEST(LeadRecords, OneLeadWithItsFifteenNewestCalls) {
  TempHome home;
  createDatabase(home);
  std::string sql =
      insertLeadSQL("株式会社テスト", "03-1234-5678") + "UPDATE leads SET memo='<b>&' WHERE id=1;";
  // The minute is min(i, 18), padded to two digits: i = 5 gives 10:05, while i = 18 and i = 19
  // both give 10:18.
  for (int i = 0; i < 20; ++i) {
    // Calls 18 and 19 share a time stamp: the later insert comes first.
    std::string at = "2025-04-01T10:" + std::string(i < 10 ? "0" : "") +
                     std::to_string(std::min(i, 18)) + ":00+09:00";
    sql += "INSERT INTO calls(id, lead_id, called_at, result, idempotency_key) VALUES ('c" +
           std::to_string(i) + "', 1, '" + at + "', '不通', 'key-" + std::to_string(i) + "');";
  }
  sql += insertLeadSQL("通話なし商店", "06-1111-2222");
  sqlExec(home.databasePath(), sql);
  AppProcess app(home);

  Reply r = app.get("/api/lead/1");
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("\\u003cb\\u003e\\u0026"), std::string::npos);
  auto v = r.json();
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  // The expected order is not alphabetical, so this pins the order in which the server writes the
  // fields.
  EXPECT_EQ(keys, (std::vector<std::string>{"lead", "history", "blocked_number", "blocked_other"}));
  auto lead = v["lead"];
  EXPECT_EQ(lead["id"], "1");
  EXPECT_EQ(lead["status"], "未架電");
  EXPECT_EQ(lead["do_not_call"], false);
  EXPECT_EQ(lead.size(), 22u);  // no smart_score / smart_reason outside the smart queue
  EXPECT_EQ(lead.begin().key(), "id");
  EXPECT_EQ((--lead.end()).key(), "import_key");
  // Fifteen of twenty calls, newest first: c19 comes before c18 on the tie, then down to c5, so c0
  // to c4 are left out.
  ASSERT_EQ(v["history"].size(), 15u);
  EXPECT_EQ(v["history"][0]["id"], "c19");
  EXPECT_EQ(v["history"][1]["id"], "c18");
  EXPECT_EQ(v["history"][2]["id"], "c17");
  EXPECT_EQ(v["history"][14]["id"], "c5");
  EXPECT_EQ(v["history"][0]["lead_id"], "1");
  EXPECT_EQ(v["history"][0].size(), 9u);

  // A lead without calls still carries history, as an empty array.
  EXPECT_EQ(app.get("/api/lead/2").body.find("\"history\":[]") != std::string::npos, true);
  EXPECT_EQ(app.send("DELETE", "/api/lead/2", "").status, 200);  // any method reads
}

TEST(LeadRecords, UnknownIdsAreNotFound) {
  TempHome home;
  AppProcess app(home);
  for (const char* path : {"/api/lead/", "/api/lead/abc", "/api/lead/999", "/api/lead/1x"}) {
    Reply r = app.get(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "{\"error\":\"顧客が見つかりません\"}\n") << path;
  }
  // No lead 1 exists in this home, so a 403 without the token shows the guard refuses before the
  // id is looked up.
  EXPECT_EQ(app.get("/api/lead/1", false).status, 403);
}

TEST(DoNotCallIndex, AMarkedNumberBlocksEveryLeadThatSharesIt) {
  TempHome home;
  createDatabase(home);
  sqlExec(home.databasePath(),
          insertLeadSQL("A社", "03-1234-5678", 1) +              // 1: marked
              insertLeadSQL("B社", "(03) 1234 5678") +           // 2: same digits
              insertLeadSQL("C社", "0312-34-56", 1) +            // 3: marked, 8 digits
              insertLeadSQL("D社", "03123456") +                 // 4: same 8 digits
              insertLeadSQL("E社", "1234567890123456", 1) +      // 5: marked, 16 digits
              insertLeadSQL("F社", "1234-5678-9012-3456") +      // 6: same 16 digits
              "INSERT INTO dnc_numbers VALUES ('999999999');");  // stale entry
  AppProcess app(home);
  struct Case {
    int id;
    bool blockedNumber, blockedOther;
  };
  // Only the ten digits 0312345678 block: leads 1 and 2 share them, and 2 is blocked_other because
  // 1 is the marked one; the 8- and 16-digit numbers block nobody, not even the marked leads 3 and
  // 5.
  const Case cases[] = {{1, true, false},  {2, true, true},   {3, false, false},
                        {4, false, false}, {5, false, false}, {6, false, false}};
  for (const Case& c : cases) {
    auto v = app.get("/api/lead/" + std::to_string(c.id)).json();
    EXPECT_EQ(v["blocked_number"], c.blockedNumber) << c.id;
    EXPECT_EQ(v["blocked_other"], c.blockedOther) << c.id;
  }
  // After start the index holds only those ten digits: the stale 999999999 row is gone, and the 8-
  // and 16-digit numbers are not in it.
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT group_concat(phone_digits) FROM dnc_numbers"),
            "0312345678");
}

}  // namespace
