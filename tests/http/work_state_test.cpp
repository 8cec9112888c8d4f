// The automatically saved work state and the explicitly saved call checkpoint,
// stored across restarts.
#include <gtest/gtest.h>

#include "harness.h"

using namespace testing_app;

namespace {

TEST(WorkState, TheNewestCaptureWinsAndSurvivesARestart) {
  TempHome home;
  {
    AppProcess app(home);
    // With nothing saved yet, the endpoint answers an empty object.
    EXPECT_EQ(app.get("/api/work-state").body, "{}\n");
    Reply saved = app.postJSON("/api/work-state", {{"leadId", "5"}, {"client_at", 2000}});
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, "{\"saved\":true}\n");
    // A stale tab's older capture is answered as saved and changes nothing.
    EXPECT_EQ(app.postJSON("/api/work-state", {{"leadId", "6"}, {"client_at", 1000}}).status, 200);
    EXPECT_EQ(app.get("/api/work-state").json()["leadId"], "5");
    // This capture has the same client_at as the stored one (2000) and still replaces it, so only
    // an older capture is discarded.
    json same = {{"leadId", "7"}, {"client_at", 2000}, {"view", "calling"}, {"offset", 40}};
    EXPECT_EQ(app.postJSON("/api/work-state", same).status, 200);
    // waitExit blocks until the process has ended, so the restart below cannot overlap it.
    app.post("/api/app/shutdown", "");
    app.waitExit();
  }
  AppProcess app(home);
  Reply r = app.get("/api/work-state");
  // Given back as a dictionary: its keys in ascending byte order, whatever order they came in.
  EXPECT_EQ(r.body, "{\"client_at\":2000,\"leadId\":\"7\",\"offset\":40,\"view\":\"calling\"}\n");
  // The capture time is also kept in its own column of the work_state table, read here straight
  // from the database file.
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT client_at FROM work_state"), "2000");
  // A fractional capture time is stored by its whole part, and an empty leadId is fine.
  EXPECT_EQ(app.postJSON("/api/work-state", {{"leadId", ""}, {"client_at", 3000.75}}).status, 200);
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT client_at FROM work_state"), "3000");
}

TEST(WorkState, RefusalsAnswer400WithTheirMessage) {
  TempHome home;
  AppProcess app(home);
  const std::pair<std::string, std::string> cases[] = {
      {"{\"leadId\":\"1234567890123456789\",\"client_at\":1}", "架電位置の形式が不正です"},
      {"{\"leadId\":\"12a\",\"client_at\":1}", "架電位置の形式が不正です"},
      {"{\"leadId\":\"1\"}", "作業状態の更新日時が不正です"},
      {"null", "作業状態が不正です"},
      {"[1]", "json: cannot unmarshal array into object"},
      {"{\"client_at\":", "unexpected EOF"},
      // Under the body limit, but over it once < is written as \u003c.
      {"{\"client_at\":1,\"note\":\"" + std::string(2000, '<') + "\"}", "作業状態が大きすぎます"},
      {"{\"client_at\":1,\"note\":\"" + std::string(8200, 'x') + "\"}",
       "http: request body too large"},
  };
  for (const auto& [body, message] : cases) {
    Reply r = app.post("/api/work-state", body);
    // Only the first 60 characters of the body label a failure, so the oversize cases don't flood
    // the output.
    EXPECT_EQ(r.status, 400) << body.substr(0, 60);
    EXPECT_EQ(r.json()["error"], message) << body.substr(0, 60);
  }
  // None of the refused posts stored anything.
  EXPECT_EQ(app.get("/api/work-state").body, "{}\n");
  // An unsupported method answers 405 with an empty body.
  Reply wrong = app.send("PUT", "/api/work-state", "{}");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.body, "");
}

TEST(CallCheckpoint, KeepsOnlyItsKeysUntilDeleted) {
  TempHome home;
  // The lead must exist before the app starts, because a checkpoint's leadId is checked against
  // the leads table (999 is refused below).
  initDatabase(home);
  sqlExec(home.databasePath(), "INSERT INTO leads(id, name, import_key) VALUES (12, 'A社', 'a||')");
  AppProcess app(home);
  EXPECT_EQ(app.get("/api/call-checkpoint").body, "{\"saved\":false}\n");

  // view and extra are dropped from what is stored. The index 39 and offset 2000000 sit at the
  // accepted edges, since 40 and 2000001 are refused.
  json posted = {{"view", "calling"},
                 {"client_at", 99},
                 {"index", 39},
                 {"leadId", "12"},
                 {"offset", 2000000},
                 {"searchSequence", true},
                 {"searchContext", {{"z", 1}, {"a", {"x", "y"}}}},
                 {"extra", 1},
                 {"query", "株式"}};
  Reply saved = app.postJSON("/api/call-checkpoint", posted);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body, "{\"saved\":true}\n");

  Reply r = app.get("/api/call-checkpoint");
  // rfind from position 0 checks only that the body starts with this prefix, because saved_at is
  // set by the server.
  EXPECT_EQ(r.body.rfind("{\"saved\":true,\"saved_at\":\"", 0), 0u) << r.body;
  json state = r.json()["state"];
  // Only the checkpoint's keys are kept, and given back in ascending byte order.
  EXPECT_EQ(
      state.dump(),
      "{\"client_at\":99,\"index\":39,\"leadId\":\"12\",\"offset\":2000000,\"query\":\"株式\","
      "\"searchContext\":{\"a\":[\"x\",\"y\"],\"z\":1},\"searchSequence\":true}");

  // DELETE answers the same unsaved shape that a GET gives when nothing is stored.
  Reply deleted = app.send("DELETE", "/api/call-checkpoint", "");
  EXPECT_EQ(deleted.body, "{\"saved\":false}\n");
  EXPECT_EQ(app.get("/api/call-checkpoint").body, "{\"saved\":false}\n");
  EXPECT_EQ(app.send("PUT", "/api/call-checkpoint", "{}").status, 405);
}

TEST(CallCheckpoint, RefusalsAnswer400WithTheirMessage) {
  TempHome home;
  initDatabase(home);
  sqlExec(home.databasePath(), "INSERT INTO leads(id, name, import_key) VALUES (1, 'A社', 'a||')");
  AppProcess app(home);
  json ok = {{"leadId", "1"}, {"index", 0}, {"offset", 0}};
  // with copies the valid checkpoint and replaces one key, so each case differs from a passing
  // body in a single field.
  auto with = [&](const char* key, json value) {
    json c = ok;
    c[key] = std::move(value);
    return c.dump();
  };
  const std::pair<std::string, std::string> cases[] = {
      {with("leadId", "999"), "架電先が見つかりません"},
      {with("index", 40), "位置の形式が不正です"},
      {with("offset", 2000001), "検索位置が不正です"},
      {with("searchContext", {{"call-memo", "x"}}), "メモは作業位置に保存できません"},
      {with("leadId", "1a"), "架電位置が不正です"},
      {"{\"leadId\":\"1\",\"index\":0,\"offset\":0,\"searchContext\":\"" + std::string(2000, '&') +
           "\"}",
       "保存する検索条件が大きすぎます"},
  };
  for (const auto& [body, message] : cases) {
    Reply r = app.post("/api/call-checkpoint", body);
    EXPECT_EQ(r.status, 400) << body.substr(0, 60);
    EXPECT_EQ(r.json()["error"], message) << body.substr(0, 60);
  }
  // After every refusal the checkpoint is still unsaved.
  EXPECT_EQ(app.get("/api/call-checkpoint").body, "{\"saved\":false}\n");
}

}  // namespace
