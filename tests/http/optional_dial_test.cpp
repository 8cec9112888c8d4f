// The stored dial mode (optional_dial_prefs.json) and the server-side check that
// every press of the dial button goes through before a number is copied or
// handed to a tel: handler.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "harness.h"

using namespace testing_app;

namespace {

// The dial-mode preferences file lives directly in the home's data directory.
fs::path prefsPath(const TempHome& home) {
  return home.dataDir() / "optional_dial_prefs.json";
}

void writePrefs(const TempHome& home, const std::string& content) {
  // A fresh home may have no data directory yet, so it is created before the file is written.
  fs::create_directories(home.dataDir());
  std::ofstream(prefsPath(home), std::ios::binary) << content;
}

TEST(DialMode, ManualUntilExternalIsSavedAndKeptAcrossRestarts) {
  TempHome home;
  {
    AppProcess app(home);
    Reply first = app.get("/api/dial-mode");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "{\"mode\":\"manual\"}\n");
    // Reading the default mode must not create the file; the file appears only after a successful
    // save.
    EXPECT_FALSE(fs::exists(prefsPath(home)));

    Reply saved = app.postJSON("/api/dial-mode", {{"mode", "external"}});
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, "{\"mode\":\"external\"}\n");
    EXPECT_EQ(readFile(prefsPath(home)), "{\"mode\":\"external\"}\n");
    struct stat st {};
    ASSERT_EQ(::stat(prefsPath(home).c_str(), &st), 0);
    // Owner-only on Windows is an access list, which the mode bits under Wine do not show.
    if (!underWine()) {
      // Only the permission bits are compared, so the file-type bits do not matter.
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(app.get("/api/dial-mode").json()["mode"], "external");
    // The first process is shut down and waited for, so the second one starts on the same home
    // with nothing else running and must read the mode back from the file.
    app.post("/api/app/shutdown", "");
    app.waitExit();
  }
  AppProcess again(home);
  EXPECT_EQ(again.get("/api/dial-mode").json()["mode"], "external");
  EXPECT_EQ(again.postJSON("/api/dial-mode", {{"mode", "manual"}}).status, 200);
  EXPECT_EQ(readFile(prefsPath(home)), "{\"mode\":\"manual\"}\n");
}

TEST(DialMode, RefusedPostsLeaveTheFileAlone) {
  TempHome home;
  // The file is seeded with "external" so the final check can show that no refused post overwrote
  // it.
  writePrefs(home, "{\"mode\":\"external\"}\n");
  AppProcess app(home);
  struct Case {
    std::string body;
    std::string error;
  };
  // Rejections cover a value outside the accepted set, a case difference, a missing or null mode,
  // cut-off and empty JSON, and a body whose mode is valid but whose 1100-byte padding is over the
  // size limit, so the size check wins.
  const Case cases[] = {
      {R"({"mode":"auto"})", "発信方式が不正です"},
      {R"({"mode":"Manual"})", "発信方式が不正です"},
      {R"({})", "発信方式が不正です"},
      {"null", "発信方式が不正です"},
      {R"({"mode":)", "unexpected EOF"},
      {"", "EOF"},
      {"{\"mode\":\"manual\",\"pad\":\"" + std::string(1100, 'x') + "\"}",
       "http: request body too large"},
  };
  for (const Case& c : cases) {
    Reply r = app.post("/api/dial-mode", c.body);
    EXPECT_EQ(r.status, 400) << c.body.substr(0, 40);
    EXPECT_EQ(r.json()["error"], c.error) << c.body.substr(0, 40);
  }
  // A non-string mode is refused too; its error text is not pinned down.
  EXPECT_EQ(app.post("/api/dial-mode", R"({"mode":5})").status, 400);
  EXPECT_EQ(readFile(prefsPath(home)), "{\"mode\":\"external\"}\n");

  for (const char* method : {"PUT", "DELETE"}) {
    // Methods other than GET and POST get 405 with an empty body.
    Reply r = app.send(method, "/api/dial-mode", "");
    EXPECT_EQ(r.status, 405) << method;
    EXPECT_EQ(r.body, "") << method;
  }
  // The false argument sends the request without the token, which is refused with 403.
  Reply noToken = app.get("/api/dial-mode", false);
  EXPECT_EQ(noToken.status, 403);
  EXPECT_EQ(noToken.json()["error"], "認証エラー");
}

TEST(DialMode, StoredFileIsReadLeniently) {
  struct Case {
    std::string content;
    int status;
    std::string mode;
  };
  // An unknown stored mode or a missing field falls back to manual. Unparsable or empty content
  // makes the read fail with 500 and a non-empty error.
  const Case cases[] = {
      {"{\"mode\":\"external\"}\n", 200, "external"},
      {"{\"mode\":\"softphone\"}\n", 200, "manual"},
      {"{}", 200, "manual"},
      {"{\"mode\":\"external\"", 500, ""},
      {"", 500, ""},
  };
  for (const Case& c : cases) {
    // Each case gets its own home and process, since the stored file is what is under test.
    TempHome home;
    writePrefs(home, c.content);
    AppProcess app(home);
    Reply r = app.get("/api/dial-mode");
    EXPECT_EQ(r.status, c.status) << c.content;
    if (c.status == 200) {
      EXPECT_EQ(r.json()["mode"], c.mode) << c.content;
    } else {
      EXPECT_FALSE(r.json()["error"].get<std::string>().empty()) << c.content;
    }
  }
}

// Builds one INSERT by pasting the values in unchanged; import_key is "name|phone|". The test
// counts on the leads receiving ids 1 to 9 in insertion order.
std::string leadSQL(const std::string& name, const std::string& phone, int doNotCall = 0,
                    const std::string& status = "未架電") {
  return "INSERT INTO leads(name, phone, do_not_call, status, import_key) VALUES ('" + name +
         "', '" + phone + "', " + std::to_string(doNotCall) + ", '" + status + "', '" + name + "|" +
         phone + "|');";
}

TEST(DialPrepare, ChecksTheLeadAndItsNumberAtEveryPress) {
  TempHome home;
  {
    // Starting and stopping the program once creates the database schema, so the rows can be
    // written directly while no process holds the database.
    AppProcess app(home);  // creates the schema
    app.post("/api/app/shutdown", "");
    app.waitExit();
  }
  sqlExec(home.databasePath(),
          leadSQL("株式会社<テスト>", "03-1234-5678") +             // 1
              leadSQL("国際商事", "+81 (3) 9876-5432") +            // 2
              leadSQL("二重プラス", "+81 3+1234-5678") +            // 3
              leadSQL("桁不足", "1234-5678") +                      // 4: 8 digits
              leadSQL("番号なし", "") +                             // 5
              leadSQL("禁止社", "06-1111-2222", 1) +                // 6: marked
              leadSQL("状態禁止", "06-3333-4444", 0, "架電禁止") +  // 7: status only
              leadSQL("同番号", "(06) 1111 2222") +                 // 8: number of 6
              leadSQL("桁過多", "1234567890123456"));               // 9: 16 digits
  AppProcess app(home);

  Reply ok = app.get("/api/dial-prepare?id=1");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body,
            "{\"lead_id\":\"1\",\"name\":\"株式会社\\u003cテスト\\u003e\",\"number\":"
            "\"0312345678\",\"uri\":\"tel:0312345678\"}\n");
  auto intl = app.get("/api/dial-prepare?id=2").json();
  // A leading plus is kept, while spaces and parentheses are dropped.
  EXPECT_EQ(intl["number"], "+81398765432");
  EXPECT_EQ(intl["uri"], "tel:+81398765432");

  struct Case {
    std::string id;
    std::string error;
  };
  // Lead 8 is not marked itself, but its digits match lead 6's, so it is refused through the
  // number. Ids must be plain digits: empty, an encoded plus, a trailing letter and a 19-digit
  // value are all refused the same way.
  const Case refusals[] = {
      {"3", "有効な発信番号がありません"},
      {"4", "有効な発信番号がありません"},
      {"5", "有効な発信番号がありません"},
      {"9", "有効な発信番号がありません"},
      {"6", "架電禁止番号です"},
      {"7", "架電禁止番号です"},
      {"8", "架電禁止番号です"},
      {"999", "企業が見つかりません"},
      {"", "企業IDが不正です"},
      {"%2B1", "企業IDが不正です"},
      {"1a", "企業IDが不正です"},
      {"1234567890123456789", "企業IDが不正です"},
  };
  for (const Case& c : refusals) {
    Reply r = app.get("/api/dial-prepare?id=" + c.id);
    EXPECT_EQ(r.status, 400) << c.id;
    EXPECT_EQ(r.json()["error"], c.error) << c.id;
  }
  // A missing id parameter is treated like an empty one.
  EXPECT_EQ(app.get("/api/dial-prepare").json()["error"], "企業IDが不正です");

  Reply wrong = app.post("/api/dial-prepare?id=1", "");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.body, "");
  // The token is enforced on this route as on the dial-mode route.
  EXPECT_EQ(app.get("/api/dial-prepare?id=1", false).status, 403);
}

}  // namespace
