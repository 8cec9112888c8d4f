// Entering a lead by hand over HTTP: the fresh lead with its source and blocked
// number, the refusals (400 for bodies that cannot be read, 409 for everything
// the Store refuses), exact and possible duplicates with the operator's override,
// and a failure inside the transaction that leaves nothing behind.
#include <gtest/gtest.h>

#include "pipeline_fixtures.h"

using namespace testing_app;

namespace {

const char* kPath = "/api/leads/manual";

std::string leadValue(const TempHome& home, const std::string& column, const std::string& id) {
  return sqlValue(home.databasePath(), "SELECT " + column + " FROM leads WHERE id=" + id);
}

}  // namespace

TEST(PipelineManualLeads, AddsAFreshNeverCalledLead) {
  TempHome home;
  AppProcess app(home);
  Reply r = app.postJSON(kPath, {{"name", "\xE3\x80\x80株式会社テスト "},
                                 {"phone", " 03-1234-5678"},
                                 {"address", "東京都港区芝公園1-1"},
                                 {"contact_name", "総務 佐藤様"},
                                 {"corporate_number", "1234567890123"},
                                 {"do_not_call", true}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.body, "{\"id\":\"1\",\"created\":true}\n");
  auto lead = sqlRows(home.databasePath(),
                      "SELECT name, phone, status, list_source, import_key, do_not_call, "
                      "callback_at, appointment_at, city, list_acquired_on FROM leads");
  ASSERT_EQ(lead.size(), 1u);
  EXPECT_EQ(lead[0], (std::vector<std::string>{
                         "株式会社テスト", "03-1234-5678", "未架電", "手入力（名刺等）",
                         "株式会社テスト|0312345678|東京都港区芝公園1-1", "1", "", "", "", ""}));
  EXPECT_EQ(sqlRows(home.databasePath(),
                    "SELECT lead_id, source_name, acquired_on FROM lead_import_sources"),
            (std::vector<std::vector<std::string>>{{"1", "手入力（名刺等）", ""}}));
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT group_concat(phone_digits) FROM dnc_numbers"),
            "0312345678");
  EXPECT_EQ(app.get("/api/lead/1").json()["blocked_number"], true);

  // A number too short for the do-not-call index is not entered; an address
  // stands in for the phone; a list source of the operator's own is kept.
  Reply shortNumber =
      app.postJSON(kPath, {{"name", "短番号商店"}, {"phone", "123"}, {"do_not_call", true}});
  ASSERT_EQ(shortNumber.status, 201) << shortNumber.body;
  Reply addressOnly = app.postJSON(
      kPath, {{"name", "住所のみ商店"}, {"address", "大阪市北区"}, {"list_source", "展示会名刺"}});
  ASSERT_EQ(addressOnly.status, 201) << addressOnly.body;
  EXPECT_EQ(count(home, "dnc_numbers"), "1");
  EXPECT_EQ(leadValue(home, "list_source", "3"), "展示会名刺");
  // It enters the calling queue at once.
  EXPECT_EQ(app.get("/api/leads?status=" + queryEscape("未架電")).json()["total"], 3);
}

TEST(PipelineManualLeads, Refusals) {
  TempHome home;
  AppProcess app(home);
  struct Case {
    std::string body;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {R"({"name":"a","phone":"1","city":"港区"})", 400,
       "入力内容を読み取れません: json: unknown field \"city\""},
      {R"({"name":1})", 400,
       "入力内容を読み取れません: json: cannot unmarshal number into field name of type string"},
      {R"(["a"])", 400, "入力内容を読み取れません: json: cannot unmarshal array into object"},
      {R"({"name":"a")", 400,
       "入力内容を読み取れません: parse error at line 1, column 12: syntax error while parsing "
       "object - unexpected end of input; expected '}'"},
      {R"({"name":"a","phone":"1"} {"name":"b"})", 400,
       "入力内容の形式が正しくありません（JSONは1件のみ送信してください）"},
      {R"({"name":"a","phone":"1"} x)", 400,
       "入力内容の形式が正しくありません（JSONは1件のみ送信してください）"},
      {R"({"name":"  ","address":"x"})", 409, "企業名・屋号を入力してください"},
      {R"({"name":"","phone":""})", 409, "企業名・屋号を入力してください"},
      {R"({"name":"a"})", 409, "電話番号か住所のどちらかを入力してください（重複防止のため）"},
      {R"({"name":"a","phone":"1","corporate_number":"12345678901234"})", 409,
       "法人番号は13文字以内にしてください"},
      {R"({"name":"a","phone":"1","memo":")" + repeated("メ", 3001) + "\"}", 409,
       "メモは3000文字以内にしてください"},
      {R"({"name":"a","phone":"1","memo":")" + std::string(70000, 'm') + "\"}", 400,
       "入力内容を読み取れません: http: request body too large"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(isError(app.post(kPath, c.body), c.status, c.message)) << c.body.substr(0, 80);
  }
  EXPECT_TRUE(isWrongMethod(app.get(kPath), ""));
  EXPECT_EQ(count(home, "leads"), "0");
  EXPECT_EQ(count(home, "lead_import_sources"), "0");
}

TEST(PipelineManualLeads, DuplicatesAndTheOverride) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(),
          leadInsertSQL({{"name", "丸山商店"}, {"phone", "06-9999-0000"}}) +
              leadInsertSQL({{"name", "株式会社テスト"},
                             {"phone", "03-1111-2222"},
                             {"address", "東京都港区"},
                             {"import_key", "株式会社テスト|0311112222|東京都港区"}}));
  const std::string possible =
      "重複の可能性があります：既存企業「株式会社テスト」（電話：03-1111-2222）。"
      "登録する場合は内容を確認してください";
  // Same name (after normalising), another phone and address.
  json sameName = {{"name", " 株式会社テスト\xE3\x80\x80"}, {"phone", "03-5555-6666"}};
  EXPECT_TRUE(isError(app.postJSON(kPath, sameName), 409, possible));
  // Same phone digits written differently, another name.
  EXPECT_TRUE(isError(app.postJSON(kPath, {{"name", "別会社"}, {"phone", "(03)1111-2222"}}), 409,
                      possible));
  // Same name, phone and address: refused outright, even when confirmed.
  json exact = {{"name", "株式会社テスト"},
                {"phone", "03-1111-2222"},
                {"address", "東京都港区"},
                {"confirm_possible_duplicate", true}};
  EXPECT_TRUE(isError(app.postJSON(kPath, exact), 409,
                      "この企業は登録済みです（企業名・電話番号・住所が一致）。"
                      "二重登録を防ぐため保存しませんでした"));
  EXPECT_EQ(count(home, "leads"), "2");

  sameName["confirm_possible_duplicate"] = true;
  Reply confirmed = app.postJSON(kPath, sameName);
  ASSERT_EQ(confirmed.status, 201) << confirmed.body;
  EXPECT_EQ(confirmed.json()["id"], "3");
  // A phone without digits matches nobody's phone.
  Reply noDigits = app.postJSON(kPath, {{"name", "新規商店"}, {"phone", "なし"}});
  EXPECT_EQ(noDigits.status, 201) << noDigits.body;
}

TEST(PipelineManualLeads, AFailureInsideTheSaveLeavesNothing) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), failingTriggerSQL("lead_import_sources", "INSERT"));
  Reply r = app.postJSON(
      kPath, {{"name", "株式会社テスト"}, {"phone", "03-1234-5678"}, {"do_not_call", true}});
  EXPECT_EQ(r.status, 409);
  EXPECT_NE(r.json()["error"].get<std::string>().find("disk says no"), std::string::npos);
  EXPECT_EQ(count(home, "leads"), "0");
  EXPECT_EQ(count(home, "dnc_numbers"), "0");
}
