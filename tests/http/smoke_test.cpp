// One working session from start to end: the program starts, the page's
// configuration answers, a lead is imported and a call on it saved, and shutdown
// leaves the data folder as it should. Cheap enough to be the check that the
// Windows program works at all under Wine (scripts/windows/run-tests --smoke).
#include <gtest/gtest.h>

#include "harness.h"

using namespace testing_app;

namespace {

TEST(Smoke, StartImportCallShutdown) {
  TempHome home;
  AppProcess app(home);
  Reply config = app.get("/api/config", false);
  ASSERT_EQ(config.status, 200) << config.body;
  EXPECT_EQ(config.json()["token"], app.token);

  Reply imported = app.post("/api/import", "会社名,電話番号\n青空商事,03-1111-2222\n", true, {},
                            "text/csv; charset=utf-8");
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(imported.json()["inserted"], 1);
  std::string leadId = sqlValue(home.databasePath(), "SELECT id FROM leads");

  Reply saved = app.postJSON("/api/call", {{"lead_id", leadId},
                                           {"result", "不通"},
                                           {"memo", "留守電"},
                                           {"idempotency_key", "smoke-call-0001"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json()["saved"], true);
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT memo FROM calls"), "留守電");

  // The record the next launch reads is written with LF line ends on every platform.
  std::string record = readFile(home.dataDir() / "current_ui.json");
  EXPECT_EQ(record.find('\r'), std::string::npos) << record;

  ASSERT_EQ(app.post("/api/app/shutdown", "").status, 200);
  EXPECT_EQ(app.waitExit(), 0);
  EXPECT_FALSE(fs::exists(home.dataDir() / "current_ui.json"));
  EXPECT_TRUE(fs::exists(home.dataDir() / "app.log"));
  EXPECT_TRUE(fs::exists(home.databasePath()));
}

}  // namespace
