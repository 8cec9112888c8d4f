// Clearing of lead data: the preview counts, the refusals that change nothing,
// the safety backup written before anything is deleted, and every row that hangs
// on a cleared lead gone with it while everything else stays.
#include <gtest/gtest.h>

#include <regex>

#include "database_dump.h"
#include "harness.h"

using namespace testing_app;

namespace {

// Leads 1 to 3 are sample companies; lead 4 follows the name pattern with
// another phone and is real data; lead 5 is real. Samples 1 and 2 and lead 5
// carry a row in every table that hangs on leads; samples 1 and lead 5 are
// marked do-not-call.
const char* const kSeed = R"SQL(
INSERT INTO leads(id, name, phone, address, do_not_call, import_key) VALUES
  (1, '【架空】営業練習企業001（サンプル商事）', '000-0000-0001', '架空県テスト市サンプル町1丁目1番地', 1, 's1'),
  (2, '【架空】営業練習企業002（テスト工業）', '000-0000-0002', '架空県テスト市サンプル町1丁目2番地', 0, 's2'),
  (3, '【架空】営業練習企業011（練習物産）', '000-0000-0011', '架空県テスト市サンプル町2丁目1番地', 0, 's3'),
  (4, '【架空】営業練習企業004（本物）', '03-0000-0004', '架空県テスト市サンプル町1丁目4番地', 0, 'r4'),
  (5, '実在商事', '06-1234-5678', '大阪府大阪市北区1-1', 1, 'r5');
INSERT INTO calls(id, lead_id, called_at, result, idempotency_key) VALUES
  ('c1', 1, '2025-04-01T10:00:00+09:00', '架電禁止', 'key-c1'),
  ('c2', 2, '2025-04-01T10:05:00+09:00', 'アポ取得', 'key-c2'),
  ('c5', 5, '2025-04-01T10:10:00+09:00', '架電禁止', 'key-c5');
INSERT INTO deals(id, lead_id, title, updated_at) VALUES (1, 2, '練習商談', 'x'), (2, 5, '本商談', 'x');
INSERT INTO schedule_changes(lead_id, kind, before_at, after_at, action, changed_at) VALUES
  (1, 'callback', '', '2025-04-02T10:00', 'set', 'x'), (5, 'callback', '', '2025-04-02T11:00', 'set', 'x');
INSERT INTO sales_visits(id, deal_id, lead_id, created_at, updated_at) VALUES (1, 1, 2, 'x', 'x'), (2, 2, 5, 'x', 'x');
INSERT INTO sales_visit_edit_history(visit_id, old_revision, old_payload, changed_at) VALUES
  (1, 1, '{}', 'x'), (2, 1, '{}', 'x');
INSERT INTO lead_card_images(lead_id, image_sha256, image_b64, mime, added_at) VALUES
  (1, 'ab', 'AAAA', 'image/png', 'x'), (5, 'cd', 'AAAA', 'image/png', 'x');
INSERT INTO lead_research(lead_id, updated_at, payload) VALUES (2, 'x', '{}'), (5, 'x', '{}');
INSERT INTO lead_field_changes(lead_id, field_name, origin, changed_at) VALUES
  (1, 'email', '画面入力', 'x'), (5, 'email', '画面入力', 'x');
INSERT INTO lead_import_sources(lead_id, source_name, imported_at) VALUES (2, '練習リスト', 'x'), (5, 'リスト', 'x');
INSERT INTO lead_import_reviews(lead_id, field_name, source_name, created_at) VALUES
  (3, 'fax', '練習リスト', 'x'), (5, 'fax', 'リスト', 'x');
INSERT INTO work_state VALUES (1, '{"leadId":"2"}', 5, 'x');
INSERT INTO call_checkpoints VALUES (1, '{"leadId":"3"}', 'x');
UPDATE scripts SET body = '自分の台本' WHERE id = 0;
INSERT INTO product_templates(name, fields, updated_at) VALUES ('商材', '["a"]', 'x');
INSERT INTO call_metric_settings VALUES (1, '["アポ取得"]', 1, 'x');
INSERT INTO dnc_numbers VALUES ('00000000001'), ('0612345678');
)SQL";

// Tables whose rows belong to leads, with the column that names the lead.
const std::pair<const char*, const char*> kLeadRows[] = {
    {"leads", "id"},
    {"calls", "lead_id"},
    {"deals", "lead_id"},
    {"schedule_changes", "lead_id"},
    {"sales_visits", "lead_id"},
    {"sales_visit_edit_history", "(SELECT lead_id FROM sales_visits WHERE id = visit_id)"},
    {"lead_card_images", "lead_id"},
    {"lead_research", "lead_id"},
    {"lead_field_changes", "lead_id"},
    {"lead_import_sources", "lead_id"},
    {"lead_import_reviews", "lead_id"}};

json clearBody(const std::string& mode, const std::string& confirmation, int total, int sample) {
  return {{"mode", mode},
          {"confirmation", confirmation},
          {"expected", {{"total", total}, {"sample", sample}}}};
}

class Clearing : public ::testing::Test {
 protected:
  void SetUp() override {
    initDatabase(home);
    sqlExec(home.databasePath(), kSeed);
    app = std::make_unique<AppProcess>(home);
  }

  std::vector<std::string> safetyBackups() {
    std::vector<std::string> found;
    for (const std::string& f : fileNames(home.backupDir())) {
      if (f.ends_with("_before_free_clear.sqlite3")) found.push_back(f);
    }
    return found;
  }

  // Rows of every lead-owned table, as "table:lead" texts, sorted.
  std::vector<std::string> leadRows() {
    std::vector<std::string> rows;
    for (const auto& [table, lead] : kLeadRows) {
      for (const auto& r : sqlRows(home.databasePath(), std::string("SELECT ") + lead + " FROM " +
                                                            table + " ORDER BY 1")) {
        rows.push_back(std::string(table) + ":" + r[0]);
      }
    }
    return rows;
  }

  TempHome home;
  std::unique_ptr<AppProcess> app;
};

TEST_F(Clearing, RefusalsDeleteNothingAndWriteNoBackup) {
  EXPECT_EQ(app->get("/api/mondrel/clear-preview").body, "{\"total\":5,\"sample\":3}\n");
  std::string before = dumpData(home.databasePath());
  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"{", 400, "unexpected EOF"},
      {R"({"mode":"all","confirmation":"全件削除","expected":{"total":"5"}})", 400,
       "json: cannot unmarshal string into field total of type int64"},
      {clearBody("all", "サンプル削除", 5, 3).dump(), 400, "削除確認の入力が一致しません"},
      {clearBody("sample", "全件削除", 5, 3).dump(), 400, "削除確認の入力が一致しません"},
      {clearBody("everything", "サンプル削除", 5, 3).dump(), 409, "削除方法が不正です"},
      {clearBody("sample", "サンプル削除", 4, 3).dump(), 409,
       "件数が変わっています。もう一度削除対象を確認してください"},
      {clearBody("all", "全件削除", 5, 2).dump(), 409,
       "件数が変わっています。もう一度削除対象を確認してください"},
  };
  for (const Case& c : cases) {
    Reply r = app->post("/api/mondrel/clear", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.json().value("error", ""), c.error) << c.body;
  }
  for (const auto& [method, path] :
       {std::pair<std::string, std::string>{"GET", "/api/mondrel/clear"},
        {"POST", "/api/mondrel/clear-preview"}}) {
    Reply r = app->send(method, path, "");
    EXPECT_EQ(r.status, 405) << path;
    EXPECT_EQ(r.body, "") << path;
  }
  EXPECT_EQ(dumpData(home.databasePath()), before);
  EXPECT_TRUE(safetyBackups().empty());
}

TEST_F(Clearing, SamplesGoWithEverythingOfTheirsAfterASafetyBackup) {
  std::string before = dumpData(home.databasePath());
  Reply r = app->postJSON("/api/mondrel/clear", clearBody("sample", "サンプル削除", 5, 3));
  ASSERT_EQ(r.status, 200) << r.body;
  auto result = r.json();
  std::vector<std::string> keys;
  for (auto it = result.begin(); it != result.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"deleted", "remaining", "safety_backup"}));
  EXPECT_EQ(result["deleted"], 3);
  EXPECT_EQ(result["remaining"], 2);
  std::string safety = result["safety_backup"];
  EXPECT_TRUE(std::regex_match(
      safety, std::regex(R"(Velmora_Kestova_Free_v1_\d{8}_\d{6}_\d+_before_free_clear\.sqlite3)")));
  EXPECT_EQ(safetyBackups(), std::vector<std::string>{safety});
  EXPECT_EQ(dumpData(home.backupDir() / safety), before) << "the backup holds the data before";

  EXPECT_EQ(leadRows(),
            (std::vector<std::string>{
                "leads:4", "leads:5", "calls:5", "deals:5", "schedule_changes:5", "sales_visits:5",
                "sales_visit_edit_history:5", "lead_card_images:5", "lead_research:5",
                "lead_field_changes:5", "lead_import_sources:5", "lead_import_reviews:5"}));
  const fs::path db = home.databasePath();
  EXPECT_EQ(sqlValue(db, "SELECT count(*) FROM work_state") +
                sqlValue(db, "SELECT count(*) FROM call_checkpoints"),
            "00");
  EXPECT_EQ(sqlValue(db, "SELECT group_concat(phone_digits) FROM dnc_numbers"), "0612345678");
  EXPECT_EQ(sqlValue(db, "SELECT body FROM scripts WHERE id = 0"), "自分の台本");
  EXPECT_EQ(sqlValue(db, "SELECT count(*) FROM product_templates") +
                sqlValue(db, "SELECT count(*) FROM call_metric_settings"),
            "11");
  EXPECT_EQ(app->get("/api/mondrel/clear-preview").body, "{\"total\":2,\"sample\":0}\n");

  // Nothing left to clear: refused before a backup is written.
  Reply again = app->postJSON("/api/mondrel/clear", clearBody("sample", "サンプル削除", 2, 0));
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json()["error"], "削除対象がありません");
  EXPECT_EQ(safetyBackups().size(), 1u);
}

TEST_F(Clearing, AllLeadsGoWhileScriptsTemplatesAndSettingsStay) {
  Reply r = app->postJSON("/api/mondrel/clear", clearBody("all", "全件削除", 5, 3));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["deleted"], 5);
  EXPECT_EQ(r.json()["remaining"], 0);
  EXPECT_EQ(leadRows(), std::vector<std::string>{});
  const fs::path db = home.databasePath();
  for (const char* table : {"work_state", "call_checkpoints", "dnc_numbers"}) {
    EXPECT_EQ(sqlValue(db, std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
  EXPECT_EQ(sqlValue(db, "SELECT body FROM scripts WHERE id = 0"), "自分の台本");
  EXPECT_EQ(sqlValue(db, "SELECT count(*) FROM product_templates"), "1");
  EXPECT_EQ(sqlValue(db, "PRAGMA foreign_key_check"), "");
  EXPECT_EQ(safetyBackups().size(), 1u);
}

TEST_F(Clearing, ABackupThatCannotBeWrittenStopsTheClearingBeforeAnyDeletion) {
  // A file where the backup folder belongs: no backup can be written there.
  fs::remove_all(home.backupDir());
  { std::ofstream(home.backupDir()) << "not a folder"; }
  std::string before = dumpData(home.databasePath());
  Reply r = app->postJSON("/api/mondrel/clear", clearBody("all", "全件削除", 5, 3));
  EXPECT_EQ(r.status, 409);
  std::string error = r.json().value("error", "");
  EXPECT_EQ(error.rfind("安全バックアップの保存先を作成できません: ", 0), 0u) << error;
  EXPECT_EQ(dumpData(home.databasePath()), before);
}

// Far more leads than SQLite accepts bound parameters in one statement.
TEST(ClearingMany, AQuarterMillionLeadsGoInOneClearing) {
  TempHome home;
  initDatabase(home);
  sqlExec(home.databasePath(),
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250000) "
          "INSERT INTO leads(name, phone, import_key) SELECT '会社' || i, '03-' || i, 'k' || i "
          "FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
          "INSERT INTO calls(id, lead_id, called_at, result, idempotency_key) "
          "SELECT 'c' || i, i * 5, 'x', '不通', 'k' || i FROM n;");
  AppProcess app(home);
  EXPECT_EQ(app.get("/api/mondrel/clear-preview").body, "{\"total\":250000,\"sample\":0}\n");
  Reply r = app.postJSON("/api/mondrel/clear", clearBody("all", "全件削除", 250000, 0));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["deleted"], 250000);
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT count(*) FROM leads"), "0");
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT count(*) FROM calls"), "0");
}

}  // namespace
