// Product templates and talk scripts over HTTP: templates published and updated
// against their revision, a name taken by another tab, the listing order; the
// five talk scripts with their defaults, an edit that survives a restart, and
// the refusals of both routes.
#include <gtest/gtest.h>

#include "pipeline_fixtures.h"

using namespace testing_app;

namespace {

json tmpl(int64_t id, const std::string& name, int64_t revision, json fields) {
  return {{"id", id}, {"name", name}, {"fields", std::move(fields)}, {"revision", revision}};
}

const char* kConflict = "共通テンプレートが別画面で更新されました。最新情報を読み込んでください";

}  // namespace

TEST(PipelineTemplates, PublishedAndUpdatedAgainstTheirRevision) {
  TempHome home;
  AppProcess app(home);
  EXPECT_EQ(app.get("/api/product-templates").body, "{\"items\":[]}\n");

  Reply created =
      app.postJSON("/api/product-templates", tmpl(0, " 複合機 ", 0, {" 現在の業者", "月額"}));
  ASSERT_EQ(created.status, 200) << created.body;
  json t = created.json();
  EXPECT_EQ(t["id"], 1);
  EXPECT_EQ(t["name"], "複合機");
  EXPECT_EQ(t["fields"], json({"現在の業者", "月額"}));
  EXPECT_EQ(t["revision"], 1);

  // Another tab publishing the same name from scratch finds it taken.
  EXPECT_TRUE(
      isError(app.postJSON("/api/product-templates", tmpl(0, "複合機", 0, {"x"})), 409, kConflict));
  Reply updated = app.postJSON("/api/product-templates",
                               tmpl(1, "複合機", 1, {"現在の業者", "月額", "更新月"}));
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.json()["revision"], 2);
  EXPECT_TRUE(
      isError(app.postJSON("/api/product-templates", tmpl(1, "複合機", 1, {"x"})), 409, kConflict));
  // A stored template's id with a new name is a conflict, not a rename.
  EXPECT_TRUE(isError(app.postJSON("/api/product-templates", tmpl(1, "セキュリティ", 2, {"x"})),
                      409, kConflict));
  EXPECT_TRUE(
      isError(app.postJSON("/api/product-templates", tmpl(0, "複合機", 0, {"月額", "月額 "})), 400,
              "入力項目名は1〜80文字、重複なしで指定してください"));
  json thirtyOne = json::array();
  for (int i = 0; i < 31; ++i) thirtyOne.push_back("項目" + std::to_string(i));
  EXPECT_TRUE(isError(app.postJSON("/api/product-templates", tmpl(0, "回線", 0, thirtyOne)), 400,
                      "共通テンプレートの項目は1〜30件で指定してください"));
  EXPECT_TRUE(isError(app.post("/api/product-templates", R"({"fields":"x"})"), 400,
                      "json: cannot unmarshal string into field fields of type []string"));
  EXPECT_TRUE(isWrongMethod(app.send("DELETE", "/api/product-templates", ""), ""));

  ASSERT_EQ(app.postJSON("/api/product-templates", tmpl(0, "ABD", 0, {"x"})).status, 200);
  ASSERT_EQ(app.postJSON("/api/product-templates", tmpl(0, "abc", 0, {"x"})).status, 200);
  json items = app.get("/api/product-templates").json()["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["name"], "abc");
  EXPECT_EQ(items[1]["name"], "ABD");
  EXPECT_EQ(items[2]["fields"], json({"現在の業者", "月額", "更新月"}));

  // Labels that are not a JSON list of texts fail the whole listing.
  sqlExec(home.databasePath(), "UPDATE product_templates SET fields = '{}' WHERE name = 'abc'");
  EXPECT_EQ(app.get("/api/product-templates").status, 500);
}

TEST(PipelineScripts, FiveTextsWithDefaultsAndEditsThatStay) {
  TempHome home;
  const std::string firstDefault =
      "お世話になっております。〇〇株式会社の△△と申します。\nご担当者様はいらっしゃいますでしょう"
      "か。";
  {
    AppProcess app(home);
    Reply scripts = app.get("/api/scripts");
    ASSERT_EQ(scripts.status, 200);
    ASSERT_EQ(scripts.json()["items"].size(), 5u);
    EXPECT_EQ(scripts.json()["items"][0], firstDefault);

    // Without any stored row the defaults still come back.
    sqlExec(home.databasePath(),
            "DELETE FROM scripts; INSERT INTO scripts(id, body) VALUES (7, 'x');");
    EXPECT_EQ(app.get("/api/scripts").json(), scripts.json());

    Reply saved = app.postJSON("/api/scripts", {{"id", 2}, {"body", ""}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.body, "{\"saved\":true}\n");
    ASSERT_EQ(app.postJSON("/api/scripts", {{"id", 4}, {"body", repeated("話", 3000)}}).status,
              200);
    const char* bad = "トーク番号または文章の長さが不正です（最大3000文字）";
    EXPECT_TRUE(isError(app.postJSON("/api/scripts", {{"id", 5}, {"body", "x"}}), 400, bad));
    EXPECT_TRUE(isError(app.postJSON("/api/scripts", {{"id", 1}, {"body", repeated("話", 3001)}}),
                        400, bad));
    EXPECT_TRUE(isError(app.post("/api/scripts", R"({"id":"1"})"), 400,
                        "json: cannot unmarshal string into field id of type int64"));
    // The body is read up to 16 KiB, so a longer one ends too early.
    EXPECT_TRUE(
        isError(app.post("/api/scripts", R"({"id":1,"body":")" + std::string(17000, 'x') + "\"}"),
                400, "unexpected EOF"));
    EXPECT_TRUE(isWrongMethod(app.send("PUT", "/api/scripts", "{}"), "method\n"));
  }
  AppProcess restarted(home);
  json items = restarted.get("/api/scripts").json()["items"];
  EXPECT_EQ(items[0], firstDefault);  // the missing row got its default back
  EXPECT_EQ(items[2], "");
  EXPECT_EQ(items[4], repeated("話", 3000));
}
