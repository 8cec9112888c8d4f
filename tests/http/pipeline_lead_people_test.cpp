// Correcting contact details and the company's people over HTTP: writes made
// against the values last seen, one history row per field that really changes
// (with its origin), the refusals with their statuses, a contact name changed by
// a call in another tab, and a failure part-way through that leaves nothing.
#include <gtest/gtest.h>

#include "pipeline_fixtures.h"

using namespace testing_app;

namespace {

using Rows = std::vector<std::vector<std::string>>;

json contactEdit(const std::string& leadID, json expected, json next) {
  return {{"lead_id", leadID}, {"expected", std::move(expected)}, {"next", std::move(next)}};
}

json storedContacts() {
  return {{"email", "old@example.jp"}, {"fax", "03-0000-0000"}, {"website", ""}};
}

json storedPeople() {
  return {{"representative_name", "山田 一郎"}, {"contact_name", "佐藤様"}};
}

std::string aLead() {
  return leadInsertSQL({{"name", "株式会社テスト"},
                        {"phone", "03-1234-5678"},
                        {"email", "old@example.jp"},
                        {"fax", "03-0000-0000"},
                        {"representative_name", "山田 一郎"},
                        {"contact_name", "佐藤様"}});
}

Rows history(const TempHome& home) {
  return sqlRows(home.databasePath(),
                 "SELECT lead_id, field_name, old_value, new_value, origin FROM "
                 "lead_field_changes ORDER BY id");
}

}  // namespace

TEST(PipelineContactDetails, WritesChangedFieldsWithTheirHistory) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), aLead());
  json next = {{"email", "  new@example.jp\xE3\x80\x80"}, {"fax", ""}, {"website", "https://x.jp"}};
  Reply r = app.postJSON("/api/contact-details", contactEdit("1", storedContacts(), next));
  ASSERT_EQ(r.status, 200) << r.body;
  json lead = r.json()["lead"];
  EXPECT_EQ(r.json().size(), 1u);
  EXPECT_EQ(lead["email"], "new@example.jp");
  EXPECT_EQ(lead["fax"], "");
  EXPECT_EQ(lead["website"], "https://x.jp");
  EXPECT_EQ(lead["name"], "株式会社テスト");
  EXPECT_EQ(history(home), (Rows{{"1", "email", "old@example.jp", "new@example.jp", "画面入力"},
                                 {"1", "fax", "03-0000-0000", "", "画面入力"},
                                 {"1", "website", "", "https://x.jp", "画面入力"}}));
  EXPECT_EQ(
      sqlValue(home.databasePath(), "SELECT email || '|' || fax || '|' || website FROM leads"),
      "new@example.jp||https://x.jp");

  // Sending the same values again changes nothing and records nothing.
  json now = {{"email", "new@example.jp"}, {"fax", ""}, {"website", "https://x.jp"}};
  Reply again = app.postJSON("/api/contact-details", contactEdit("1", now, next));
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(count(home, "lead_field_changes"), "3");

  // 512 Japanese characters are accepted.
  json longSite = now;
  longSite["website"] = repeated("あ", 512);
  ASSERT_EQ(app.postJSON("/api/contact-details", contactEdit("1", now, longSite)).status, 200);
  EXPECT_EQ(count(home, "lead_field_changes"), "4");
}

TEST(PipelineContactDetails, RefusalsChangeNothing) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), aLead());
  json stale = storedContacts();
  stale["fax"] = "03-9999-9999";
  json noFax = storedContacts();
  noFax.erase("fax");
  json tooLong = storedContacts();
  tooLong["website"] = repeated("あ", 513);
  struct Case {
    std::string body;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {R"({"lead_id":"1","next":{}})", 400, "連絡先変更内容が不足しています"},
      {R"({"lead_id":"1","expected":null,"next":{}})", 400, "連絡先変更内容が不足しています"},
      {R"({"lead_id":1,"expected":{},"next":{}})", 400,
       "json: cannot unmarshal number into field lead_id of type string"},
      {R"({"lead_id":"1","expected":{"email":3},"next":{}})", 400,
       "json: cannot unmarshal number into field expected of type string"},
      {R"({"lead_id":"1",)", 400, "unexpected EOF"},
      {contactEdit("1", json::object(), storedContacts()).dump(), 409,
       "email の変更前値が必要です"},
      {contactEdit("1", storedContacts(), noFax).dump(), 409, "fax の変更後値が必要です"},
      {contactEdit("1", stale, storedContacts()).dump(), 409,
       "別の操作で連絡先情報が更新されています。再表示してください"},
      {contactEdit("1", storedContacts(), tooLong).dump(), 409,
       "website は512文字以内で入力してください"},
      {contactEdit("abc", storedContacts(), storedContacts()).dump(), 409, "企業IDが不正です"},
      {contactEdit("0", storedContacts(), storedContacts()).dump(), 409, "企業が見つかりません"},
      {contactEdit("99", storedContacts(), storedContacts()).dump(), 409, "企業が見つかりません"},
      {R"({"lead_id":"1","expected":{},"next":{},"pad":")" + std::string(9000, 'x') + "\"}", 400,
       "http: request body too large"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(isError(app.post("/api/contact-details", c.body), c.status, c.message))
        << c.body.substr(0, 100);
  }
  EXPECT_TRUE(isWrongMethod(app.get("/api/contact-details"), ""));
  EXPECT_EQ(count(home, "lead_field_changes"), "0");
  EXPECT_EQ(
      sqlValue(home.databasePath(), "SELECT email || '|' || fax || '|' || website FROM leads"),
      "old@example.jp|03-0000-0000|");
}

TEST(PipelineContactDetails, AFailurePartWayThroughWritesNothing) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(),
          aLead() + failingTriggerSQL("lead_field_changes", "INSERT", "NEW.field_name = 'fax'"));
  json next = {{"email", "new@example.jp"}, {"fax", "03-1111-1111"}, {"website", ""}};
  Reply r = app.postJSON("/api/contact-details", contactEdit("1", storedContacts(), next));
  EXPECT_EQ(r.status, 409);
  EXPECT_NE(r.body.find("disk says no"), std::string::npos) << r.body;
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT email FROM leads"), "old@example.jp");
  EXPECT_EQ(count(home, "lead_field_changes"), "0");
}

TEST(PipelineLeadPeople, WritesNamesWithTheirHistoryAndRefuses) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), aLead());
  json next = {{"representative_name", " 山田 太郎 "}, {"contact_name", "佐藤様"}};
  Reply r = app.postJSON("/api/lead-people", contactEdit("1", storedPeople(), next));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["lead"]["representative_name"], "山田 太郎");
  EXPECT_EQ(history(home),
            (Rows{{"1", "representative_name", "山田 一郎", "山田 太郎", "テレアポ画面手入力"}}));

  json nowShown = {{"representative_name", "山田 太郎"}, {"contact_name", "佐藤様"}};
  json withTab = nowShown;
  withTab["contact_name"] = "佐藤\t様";
  json missing = nowShown;
  missing.erase("contact_name");
  json tooLong = nowShown;
  tooLong["representative_name"] = repeated("山", 151);
  struct Case {
    json body;
    std::string message;
  };
  const Case cases[] = {
      {contactEdit("0", nowShown, nowShown), "企業IDが不正です"},
      {contactEdit("x", nowShown, nowShown), "企業IDが不正です"},
      {contactEdit("99", nowShown, nowShown), "企業が見つかりません"},
      {contactEdit("1", nowShown, missing), "代表者名と担当者名の変更前後の値が必要です"},
      {contactEdit("1", missing, nowShown), "代表者名と担当者名の変更前後の値が必要です"},
      {{{"lead_id", "1"}}, "代表者名と担当者名の変更前後の値が必要です"},
      {contactEdit("1", nowShown, tooLong), "氏名は150文字以内です"},
      {contactEdit("1", nowShown, withTab), "氏名に制御文字を入力できません"},
      {contactEdit("1", storedPeople(), nowShown),
       "別の操作で氏名が変更されました。画面を読み直してください"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(isError(app.postJSON("/api/lead-people", c.body), 409, c.message)) << c.body.dump();
  }
  EXPECT_TRUE(isWrongMethod(app.send("PUT", "/api/lead-people", "{}"), ""));
  EXPECT_EQ(count(home, "lead_field_changes"), "1");

  // 150 Japanese characters are accepted.
  json longName = nowShown;
  longName["contact_name"] = repeated("佐", 150);
  EXPECT_EQ(app.postJSON("/api/lead-people", contactEdit("1", nowShown, longName)).status, 200);
}

TEST(PipelineLeadPeople, AContactChangedByACallInAnotherTabIsNotOverwritten) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), aLead());
  // Another tab saves a call that names a new contact person.
  Reply call = app.postJSON("/api/call", {{"lead_id", "1"},
                                          {"result", "担当者不在"},
                                          {"contact_name", "鈴木様"},
                                          {"expected_contact_name", "佐藤様"},
                                          {"idempotency_key", "call-in-other-tab"}});
  ASSERT_EQ(call.status, 200) << call.body;
  // This tab still shows 佐藤様 and only meant to change the representative.
  json next = storedPeople();
  next["representative_name"] = "山田 次郎";
  EXPECT_TRUE(isError(app.postJSON("/api/lead-people", contactEdit("1", storedPeople(), next)), 409,
                      "別の操作で氏名が変更されました。画面を読み直してください"));
  EXPECT_EQ(
      sqlValue(home.databasePath(), "SELECT representative_name || '|' || contact_name FROM leads"),
      "山田 一郎|鈴木様");
  EXPECT_EQ(count(home, "lead_field_changes"), "0");
}
