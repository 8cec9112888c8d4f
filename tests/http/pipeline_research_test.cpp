// Research notes over HTTP: the empty document of a lead without notes, saving
// against the revision read (labels trimmed, revision and time from the row),
// stale revisions refused without a change, the route's refusals, and the
// free search of the calling queue finding the saved text.
#include <gtest/gtest.h>

#include <regex>

#include "pipeline_fixtures.h"

using namespace testing_app;

namespace {

json section(const std::string& id, const std::string& label) {
  return {
      {"id", id},
      {"product", "copier"},
      {"title", "複合機"},
      {"fields", json::array({{{"id", "field-0001"}, {"label", label}, {"value", "山田事務機"}}})}};
}

json document(int revision) {
  return {{"lead_id", ""},
          {"revision", revision},
          {"updated_at", "ignored"},
          {"general_notes", "月額3万円でリース中"},
          {"sections", json::array({section("section-1", " 現在の業者 "),
                                    section("section-2", "現在の業者")})}};
}

Reply put(AppProcess& app, const std::string& path, const json& body) {
  return app.send("PUT", path, body.dump());
}

}  // namespace

TEST(PipelineResearch, SavesAgainstTheRevisionRead) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), leadInsertSQL({{"name", "株式会社テスト"}, {"phone", "1"}}));
  Reply empty = app.get("/api/research/1");
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_EQ(empty.body,
            R"({"lead_id":"1","revision":0,"updated_at":"","general_notes":"","sections":[]})"
            "\n");

  Reply saved = put(app, "/api/research/1", document(0));
  ASSERT_EQ(saved.status, 200) << saved.body;
  json doc = saved.json();
  EXPECT_EQ(doc["lead_id"], "1");
  EXPECT_EQ(doc["revision"], 1);
  EXPECT_TRUE(std::regex_match(
      doc["updated_at"].get<std::string>(),
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?([+-]\d\d:\d\d|Z))")))
      << doc["updated_at"];
  EXPECT_EQ(doc["sections"][0]["fields"][0]["label"], "現在の業者");
  EXPECT_EQ(app.get("/api/research/1").json(), doc);
  // The row, not the payload, holds the lead, revision and time.
  EXPECT_EQ(sqlValue(home.databasePath(),
                     "SELECT json_extract(payload, '$.lead_id') || '|' || "
                     "json_extract(payload, '$.revision') || '|' || "
                     "json_extract(payload, '$.updated_at') || '|' || revision FROM lead_research"),
            "|0||1");

  // A second tab that read revision 0 is refused and changes nothing.
  json other = document(0);
  other["general_notes"] = "別タブの内容";
  EXPECT_TRUE(isError(put(app, "/api/research/1", other), 409,
                      "情報収集項目が別画面で更新されています。最新情報を読み込んでから再編集してく"
                      "ださい"));
  EXPECT_EQ(app.get("/api/research/1").json(), doc);

  other["revision"] = 1;
  Reply second = put(app, "/api/research/1", other);
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.json()["revision"], 2);

  // The calling queue's free search looks into the saved notes.
  Reply found = app.get("/api/leads?query=" + queryEscape("別タブ"));
  ASSERT_EQ(found.status, 200) << found.body;
  EXPECT_EQ(found.json()["total"], 1);

  // A stored revision 3 against a browser that sends 0.
  sqlExec(home.databasePath(), "UPDATE lead_research SET revision = 3");
  EXPECT_EQ(put(app, "/api/research/1", document(0)).status, 409);
  EXPECT_EQ(sqlValue(home.databasePath(),
                     "SELECT json_extract(payload, '$.general_notes') FROM lead_research"),
            "別タブの内容");
}

TEST(PipelineResearch, Refusals) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(), leadInsertSQL({{"name", "株式会社テスト"}, {"phone", "1"}}));
  for (const char* path : {"/api/research/12a", "/api/research/", "/api/research/-1",
                           "/api/research/1234567890123456789"}) {
    EXPECT_TRUE(isError(app.get(path), 400, "企業IDが不正です")) << path;
  }
  EXPECT_TRUE(isError(app.get("/api/research/99999"), 404, "対象企業が見つかりません"));
  EXPECT_TRUE(
      isError(put(app, "/api/research/99999", document(0)), 404, "対象企業が見つかりません"));
  EXPECT_TRUE(isWrongMethod(app.post("/api/research/1", "{}"), "method\n"));

  json mismatch = document(0);
  mismatch["lead_id"] = "2";
  json sixteen = document(0);
  sixteen["sections"] = json::array();
  for (int i = 0; i < 16; ++i)
    sixteen["sections"].push_back(section("section-" + std::to_string(i), "a"));
  json blankLabel = document(0);
  blankLabel["sections"][0]["fields"][0]["label"] = "   ";
  json shortID = document(0);
  shortID["sections"][0]["id"] = "1234567";
  json negative = document(-1);
  struct Case {
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {mismatch.dump(), "企業IDが一致しません"},
      {"null", "不正な保存要求です"},
      {negative.dump(), "不正な保存要求です"},
      {sixteen.dump(), "商材は15種類以内にしてください"},
      {blankLabel.dump(), "項目名は1〜80文字で入力してください"},
      {shortID.dump(), "商材の識別子が不正です"},
      {R"({"sections":"x"})",
       "データを読み取れません: json: cannot unmarshal string into field sections of type array"},
      {R"({"revision":)", "データを読み取れません: unexpected EOF"},
      {R"({"general_notes":")" + std::string(140000, 'x') + "\"}",
       "データを読み取れません: http: request body too large"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(isError(app.send("PUT", "/api/research/1", c.body), 400, c.message))
        << c.body.substr(0, 80);
  }
  EXPECT_EQ(count(home, "lead_research"), "0");
  // Fifteen sections are accepted.
  sixteen["sections"].erase(15);
  EXPECT_EQ(put(app, "/api/research/1", sixteen).status, 200);
}
