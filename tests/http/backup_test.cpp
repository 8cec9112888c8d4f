// Backups on demand and at start-up, their listing, and restore: its refusals, a
// full round trip, and failures that must leave the data and the folders as they were.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "database_dump.h"
#include "harness.h"

using namespace testing_app;

namespace {

// Leads 1 and 2 share a number and lead 1 is marked do-not-call; every optional
// table holds a row, so a round trip has something to lose.
const char* const kSeed = R"SQL(
INSERT INTO leads(id, name, phone, email, corporate_number, do_not_call, memo, import_key)
  VALUES (1, 'A社', '03-1234-5678', 'a@example.jp', '1234567890123', 1, '=memo', 'a|0312345678|'),
         (2, 'B社', '0312345678', '', '', 0, '', 'b|0312345678|'),
         (3, 'C社', '06-0000-1111', '', '', 0, '', 'c|0600001111|');
INSERT INTO calls(id, lead_id, called_at, result, memo, idempotency_key)
  VALUES ('c1', 1, '2025-04-01T10:00:00+09:00', '架電禁止', 'もう掛けないで', 'key-00001'),
         ('c2', 2, '2025-04-01T11:00:00+09:00', '不通', '', 'key-00002');
INSERT INTO deals(id, lead_id, title, updated_at) VALUES (1, 3, '商談', '2025-04-01T12:00:00+09:00');
INSERT INTO schedule_changes(lead_id, kind, before_at, after_at, action, changed_at)
  VALUES (3, 'callback', '', '2025-04-02T10:00', 'set', '2025-04-01T12:00:00+09:00');
UPDATE scripts SET body = '自分の台本' WHERE id = 0;
INSERT INTO lead_card_images(lead_id, image_sha256, image_b64, mime, added_at)
  VALUES (1, 'ab', 'AAAA', 'image/png', 'x');
INSERT INTO lead_research(lead_id, updated_at, payload) VALUES (1, 'x', '{}');
INSERT INTO lead_field_changes(lead_id, field_name, origin, changed_at) VALUES (1, 'email', '画面入力', 'x');
INSERT INTO lead_import_sources(lead_id, source_name, imported_at) VALUES (2, 'リスト', 'x');
INSERT INTO lead_import_reviews(lead_id, field_name, source_name, created_at) VALUES (2, 'fax', 'リスト', 'x');
INSERT INTO product_templates(name, fields, updated_at) VALUES ('商材', '["a"]', 'x');
INSERT INTO work_state VALUES (1, '{"leadId":"2","client_at":5}', 5, 'x');
INSERT INTO call_checkpoints VALUES (1, '{"leadId":"3","offset":0,"index":0}', 'x');
INSERT INTO call_metric_settings VALUES (1, '["アポ取得"]', 1, 'x');
INSERT INTO call_metric_setting_history(valid_results, changed_at) VALUES ('["アポ取得"]', 'x');
INSERT INTO sales_visits(deal_id, lead_id, created_at, updated_at, revision) VALUES (1, 3, 'x', 'x', 4);
INSERT INTO sales_visit_edit_history(visit_id, old_revision, old_payload, changed_at) VALUES (1, 3, '{}', 'x');
)SQL";

// Builds a restore request body. The default confirmation is the phrase the server accepts; tests
// pass a different one to see the refusal.
std::string restoreBody(const std::string& name, const std::string& confirmation = "復元する") {
  return json{{"name", name}, {"confirmation", confirmation}}.dump();
}

std::vector<std::string> stagingFolders(const TempHome& home) {
  std::vector<std::string> found;
  for (const std::string& name : fileNames(home.dataDir())) {
    // rfind at position 0 is a prefix test. Every restore test expects no such folder to remain,
    // whatever the outcome.
    if (name.rfind("restore-stage-", 0) == 0) found.push_back(name);
  }
  return found;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  // Binary mode keeps the bytes as given on Windows, and an existing file is truncated.
  std::ofstream(path, std::ios::binary) << bytes;
}

// `text` as a regular expression that matches it literally.
std::string regexQuoted(const std::string& text) {
  static const std::regex special(R"([\\^$.|?*+()\[\]{}])");
  // In the replacement, $& stands for the matched character, so each special character gains a
  // backslash: a.b becomes a\.b. Paths in log lines hold dots and, on Windows, backslashes, which
  // would otherwise act as pattern syntax.
  return std::regex_replace(text, special, R"(\$&)");
}

TEST(Backups, OnDemandBackupsGetDistinctNamesAndAreListedNewestFirst) {
  TempHome home;
  AppProcess app(home);
  // Listing works before the backup folder exists and gives an empty list, not an error.
  EXPECT_EQ(app.get("/api/backups").body, "{\"items\":[]}\n");  // no folder yet

  // Any body, empty or not, is accepted.
  Reply first = app.post("/api/backup", "ignored");
  Reply second = app.post("/api/backup", "");
  ASSERT_EQ(first.status, 200) << first.body;
  ASSERT_EQ(second.status, 200) << second.body;
  std::string a = first.json()["path"], b = second.json()["path"];
  // The pattern is the date and time of the backup followed by a number. Two backups taken in the
  // same second must still get different names.
  const std::regex onDemand(R"(Velmora_Kestova_Free_v1_\d{8}_\d{6}_\d+\.sqlite3)");
  EXPECT_TRUE(std::regex_match(nameOf(a), onDemand)) << a;
  EXPECT_TRUE(std::regex_match(nameOf(b), onDemand)) << b;
  EXPECT_NE(a, b);
  EXPECT_EQ(home.localPath(a).parent_path(), home.backupDir());
  // A fresh database holds five scripts rows, and the copy carries all of them.
  EXPECT_EQ(sqlValue(home.localPath(a), "SELECT count(*) FROM scripts"), "5");
  // Owner-only on Windows is an access list, which the mode bits under Wine do not show.
  if (!underWine()) {
    // Mode 0700 on the folder means only the owner may read, write or enter it.
    EXPECT_EQ(fs::status(home.backupDir()).permissions() & fs::perms::all, fs::perms::owner_all);
  }

  // Older and newer files, a name that is not accepted and a folder with an accepted name.
  fs::path future = home.backupDir() / "Velmora_Kestova_Lite_v04_future.sqlite3";
  fs::path old = home.backupDir() / "Velmora_Kestova_Lite_v05_old.sqlite3";
  writeFile(future, "1234");
  writeFile(old, "12");
  // Modification times a year ahead and a year behind must put these two first and last. This
  // shows the listing is ordered by time, not by name.
  fs::last_write_time(future, fs::file_time_type::clock::now() + std::chrono::hours(24 * 365));
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  // Neither a name outside the accepted pattern nor a directory with an accepted name is listed,
  // which leaves four items.
  writeFile(home.backupDir() / "notes.txt", "x");
  fs::create_directory(home.backupDir() / "Velmora_Kestova_Free_v1_folder.sqlite3");

  Reply listed = app.get("/api/backups");
  ASSERT_EQ(listed.status, 200);
  auto items = listed.json()["items"];
  ASSERT_EQ(items.size(), 4u) << listed.body;
  EXPECT_EQ(items[0]["name"], future.filename().string());
  EXPECT_EQ(items[0]["size"], 4);
  // The two on-demand backups may share one second, so only their set is checked.
  std::set<std::string> middle = {items[1]["name"], items[2]["name"]};
  EXPECT_EQ(middle, (std::set<std::string>{nameOf(a), nameOf(b)}));
  EXPECT_EQ(items[3]["name"], old.filename().string());
  std::vector<std::string> keys;
  for (auto it = items[0].begin(); it != items[0].end(); ++it) keys.push_back(it.key());
  // Each item has exactly these keys, in this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "size", "created_at"}));
  EXPECT_TRUE(std::regex_match(std::string(items[1]["created_at"]),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")));
}

TEST(Backups, WrongMethodsGetThePlainTextRefusal) {
  TempHome home;
  AppProcess app(home);
  for (auto [method, path] : {std::pair{"GET", "/api/backup"}, std::pair{"POST", "/api/backups"},
                              std::pair{"GET", "/api/restore"}}) {
    // Each endpoint accepts only its own method and answers the others with 405 and a plain-text
    // body, not JSON.
    Reply r = app.send(method, path, "");
    EXPECT_EQ(r.status, 405) << path;
    EXPECT_EQ(r.body, "method\n") << path;
  }
  // With post's third argument false, the same backup request is refused with 403.
  EXPECT_EQ(app.post("/api/backup", "", false).status, 403);
}

// Starts the program at the given local time (UTC) and stops it; answers app.log.
std::string startAt(const TempHome& home, const std::string& when) {
  // TZ=UTC makes local time equal the fixed clock's text, so the file names and log stamps below
  // can be predicted.
  auto env = fixedClock(when);
  env["TZ"] = "UTC";
  AppProcess app(home, env);
  EXPECT_EQ(app.get("/api/config", false).status, 200);
  // Shutting down and requiring exit code 0 before reading the log means everything the run wrote
  // is in app.log.
  app.post("/api/app/shutdown", "");
  EXPECT_EQ(app.waitExit(), 0);
  return readFile(home.dataDir() / "app.log");
}

std::vector<std::string> dailyBackups(const TempHome& home) {
  std::vector<std::string> daily;
  for (const std::string& name : fileNames(home.backupDir())) {
    // Daily backups are told apart from on-demand ones by the _auto marker in the name.
    if (name.find("_auto") != std::string::npos) daily.push_back(name);
  }
  return daily;
}

TEST(DailyBackup, OneADayAndOnlyWithLeads) {
  TempHome home;
  initDatabase(home);
  std::string log = startAt(home, "2025-04-01 09:00:00");
  EXPECT_TRUE(dailyBackups(home).empty()) << "an empty database is not backed up";
  EXPECT_EQ(log.find("自動バックアップ"), std::string::npos) << log;

  // One lead is enough to make the database worth backing up.
  sqlExec(home.databasePath(), "INSERT INTO leads(name, import_key) VALUES ('A社', 'a||')");
  log = startAt(home, "2025-04-01 10:00:00");
  std::vector<std::string> daily = dailyBackups(home);
  ASSERT_EQ(daily.size(), 1u);
  // The seconds digit may be anything from 0 to 9, because the clock runs on from 10:00:00 while
  // the program starts.
  EXPECT_TRUE(std::regex_match(
      daily[0], std::regex(R"(Velmora_Kestova_Free_v1_20250401_10000\d_auto\.sqlite3)")))
      << daily[0];
  std::string line = "自動バックアップ: " + home.programPath(home.backupDir() / daily[0]) + "\n";
  // The line is logStamp's form followed by the message, with the backup's path as the program
  // names it. The path is quoted because it may hold regex characters.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(2025/04/01 10:00:0\d )" + regexQuoted(line))))
      << log;
  EXPECT_EQ(sqlValue(home.backupDir() / daily[0], "SELECT name FROM leads"), "A社");

  // A later start on the same day must append nothing at all to app.log.
  size_t logSize = log.size();
  log = startAt(home, "2025-04-01 23:59:00");
  EXPECT_EQ(dailyBackups(home).size(), 1u) << "today's daily backup exists";
  EXPECT_EQ(log.size(), logSize) << "nothing is logged when no backup is due";

  // A manual backup of the next day does not count as its daily backup.
  writeFile(home.backupDir() / "Velmora_Kestova_Free_v1_20250402_080000_1.sqlite3", "x");
  startAt(home, "2025-04-02 09:00:00");
  daily = dailyBackups(home);
  ASSERT_EQ(daily.size(), 2u);
  // daily[1] is expected to be the new day's backup. The 33 characters span the fixed prefix, the
  // date and the underscore after it.
  EXPECT_EQ(daily[1].substr(0, 33), "Velmora_Kestova_Free_v1_20250402_");
}

TEST(DailyBackup, AFailureIsLoggedAndTheProgramStillStarts) {
  TempHome home;
  initDatabase(home);
  sqlExec(home.databasePath(), "INSERT INTO leads(name, import_key) VALUES ('A社', 'a||')");
  // A plain file where the backup folder should be makes the daily backup fail.
  writeFile(home.backupDir(), "not a folder");
  std::string log = startAt(home, "2025-04-01 10:00:00");
  // startAt's own checks have already required a successful request and exit code 0 despite the
  // failure.
  EXPECT_NE(log.find(" 起動時の自動バックアップに失敗: "), std::string::npos) << log;
}

class Restore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed is written directly with SQL before the program starts, so the program never holds
    // an older view of it.
    initDatabase(home);
    sqlExec(home.databasePath(), kSeed);
    app = std::make_unique<AppProcess>(home);
  }

  // An on-demand backup of the current data; answers its file name.
  std::string backupNow() {
    Reply r = app->post("/api/backup", "");
    EXPECT_EQ(r.status, 200);
    // Only the file name is kept, since restore requests name a file inside the backup folder.
    return nameOf(r.json()["path"]);
  }

  Reply restore(const std::string& name) { return app->post("/api/restore", restoreBody(name)); }

  // A database file in the backup folder built by `sql` (an earlier release's layout).
  std::string handMadeBackup(const std::string& name, const std::string& sql) {
    fs::create_directories(home.backupDir());
    // sqlExec writes straight into a file in the backup folder, so its schema may differ from the
    // current one. The folder is created first because no backup may have made it yet.
    sqlExec(home.backupDir() / name, sql);
    return name;
  }

  TempHome home;
  std::unique_ptr<AppProcess> app;
};

TEST_F(Restore, RefusalsLeaveDataAndFoldersAsTheyWere) {
  std::string good = backupNow();
  // A file of zero bytes is no database at all.
  writeFile(home.backupDir() / "Velmora_Kestova_Free_v1_empty.sqlite3", "");
  fs::create_directory(home.backupDir() / "Velmora_Kestova_Free_v1_dir.sqlite3");
  // A link to a valid backup is still refused; only a regular file is accepted.
  fs::create_symlink(home.backupDir() / good,
                     home.backupDir() / "Velmora_Kestova_Free_v1_link.sqlite3");
  // This file holds leads, calls and scripts, but no deals table.
  handMadeBackup("Velmora_Kestova_Free_v1_nodeals.sqlite3",
                 "CREATE TABLE leads(id INTEGER PRIMARY KEY, name TEXT);"
                 "CREATE TABLE calls(id TEXT PRIMARY KEY); CREATE TABLE scripts(id INTEGER);");
  std::string before = dumpData(home.databasePath());
  // Both snapshots are compared after all the refusals have run.
  std::vector<std::string> backupsBefore = fileNames(home.backupDir());

  struct Case {
    std::string body;
    std::string error;  // a trailing '*' matches any rest
  };
  const std::string invalid = "バックアップファイル名が不正です";
  const std::string notRegular = "通常のバックアップファイルを選択してください";
  // Each case breaks one requirement. The requirements are JSON syntax and types, the confirmation
  // phrase, and the name's form (a blank, path parts, a missing prefix, non-ASCII text, a
  // 129-character name). The rest cover the file's presence, its being a non-empty regular file,
  // and the tables it holds.
  const Case cases[] = {
      {"{", "unexpected EOF"},
      {json{{"name", 5}, {"confirmation", "復元する"}}.dump(), "json: *"},
      {restoreBody(good, "復元"), "確認が必要です"},
      {json{{"name", good}}.dump(), "確認が必要です"},
      {restoreBody("Velmora_Kestova_Free_v1_a b.sqlite3"), invalid},
      {restoreBody("Velmora_Kestova_Free_v1_../../kestova.sqlite3"), invalid},
      {restoreBody("../kestova.sqlite3"), invalid},
      {restoreBody("Velmora_Kestova_Free_v1_日本.sqlite3"), invalid},
      {restoreBody("Velmora_Kestova_Free_v1_" + std::string(97, 'a') + ".sqlite3"), invalid},
      {restoreBody("kestova.sqlite3"), invalid},
      {restoreBody("Velmora_Kestova_Free_v1_missing.sqlite3"), "バックアップが見つかりません: *"},
      {restoreBody("Velmora_Kestova_Free_v1_empty.sqlite3"), notRegular},
      {restoreBody("Velmora_Kestova_Free_v1_dir.sqlite3"), notRegular},
      {restoreBody("Velmora_Kestova_Free_v1_link.sqlite3"), notRegular},
      {restoreBody("Velmora_Kestova_Free_v1_nodeals.sqlite3"), "必要なテーブルがありません: deals"},
  };
  for (const Case& c : cases) {
    // A Unix symbolic link: Windows' own links are reparse points, which Wine does not make.
    if (underWine() && c.body.find("_link.") != std::string::npos) continue;
    Reply r = app->post("/api/restore", c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    // Every refusal answers 400 with a JSON body whose error field carries the message.
    std::string error = r.json().value("error", "");
    // A pattern ending in * is checked as a prefix, because the text after it varies.
    if (c.error.back() == '*') {
      EXPECT_EQ(error.rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << c.body << error;
    } else {
      EXPECT_EQ(error, c.error) << c.body;
    }
  }
  EXPECT_EQ(dumpData(home.databasePath()), before);
  EXPECT_EQ(fileNames(home.backupDir()), backupsBefore) << "no safety copy before the checks pass";
  EXPECT_TRUE(stagingFolders(home).empty());
}

TEST_F(Restore, ARoundTripBringsBackEveryTableAndRebuildsTheDoNotCallIndex) {
  std::string before = dumpData(home.databasePath());
  std::string name = backupNow();
  std::string backupBytes = readFile(home.backupDir() / name);

  // These changes come after the backup and touch several tables, including a blocked number that
  // no lead carries.
  sqlExec(home.databasePath(),
          "DELETE FROM sales_visit_edit_history; DELETE FROM work_state; DELETE FROM calls;"
          "UPDATE leads SET name = '変更後', do_not_call = 0, email = '' WHERE id = 1;"
          "INSERT INTO leads(name, phone, import_key) VALUES ('D社', '', 'd||');"
          "INSERT INTO dnc_numbers VALUES ('0999999999');");
  std::string changed = dumpData(home.databasePath());

  Reply r = restore(name);
  ASSERT_EQ(r.status, 200) << r.body;
  auto result = r.json();
  std::vector<std::string> keys;
  for (auto it = result.begin(); it != result.end(); ++it) keys.push_back(it.key());
  // The reply gives a row count for each main table plus the safety copy's path, with keys in this
  // order.
  EXPECT_EQ(keys, (std::vector<std::string>{"calls", "deals", "leads", "safety_backup",
                                            "schedule_changes", "scripts"}));
  // There are three leads, not the four present before the restore, since D社 was added after the
  // backup.
  EXPECT_EQ(result["leads"], 3);
  EXPECT_EQ(result["calls"], 2);
  EXPECT_EQ(result["deals"], 1);
  EXPECT_EQ(result["schedule_changes"], 1);
  // Five script rows remain because the seed edits one of the fresh database's five rather than
  // adding any.
  EXPECT_EQ(result["scripts"], 5);

  // Every table is back to its state when the backup was taken, including the rows deleted
  // afterwards.
  EXPECT_EQ(dumpData(home.databasePath()), before);
  // The blocked-number table is rebuilt from the restored leads. Lead 1's digits return, and
  // 0999999999, added after the backup, is gone.
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT group_concat(phone_digits) FROM dnc_numbers"),
            "0312345678");
  auto view = app->get("/api/lead/2").json();
  // Lead 2 has the same digits as the do-not-call lead 1, so its view reports blocked_other.
  EXPECT_EQ(view["blocked_other"], true);

  // The safety copy is taken of the data as it stood just before the replacement.
  std::string safety = result["safety_backup"];
  EXPECT_TRUE(std::regex_match(
      nameOf(safety),
      std::regex(R"(Velmora_Kestova_Free_v1_\d{8}_\d{6}_\d+_before_restore\.sqlite3)")));
  EXPECT_EQ(dumpData(home.localPath(safety)), changed) << "the safety copy holds the data replaced";
  // Restore reads the chosen backup without writing to it.
  EXPECT_EQ(readFile(home.backupDir() / name), backupBytes) << "the restored file is untouched";
  EXPECT_TRUE(stagingFolders(home).empty());
}

// Thousands of rows make every copy statement larger than what SQLite keeps of
// a statement's undo data in memory.
TEST_F(Restore, ALargeBackupComesBackWhole) {
  // This inserts 10000 leads with 120-character memos and 30000 calls. Each call's lead_id is
  // max(id) minus i mod 10000, which always lands on one of the new leads.
  sqlExec(
      home.databasePath(),
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "INSERT INTO leads(name, phone, memo, import_key) "
      "SELECT '会社' || i, '03-1000-' || i, hex(randomblob(60)), 'big' || i FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
      "INSERT INTO calls(id, lead_id, called_at, result, memo, idempotency_key) "
      "SELECT 'big' || i, (SELECT max(id) FROM leads) - i % 10000, '2025-04-01T10:00:00+09:00', "
      "'不通', hex(randomblob(40)), 'big' || i FROM n;");
  // The row count and total memo length of each table give a compact fingerprint of both tables.
  const std::string summary =
      "SELECT (SELECT count(*) || '/' || sum(length(memo)) FROM leads) || ' ' || "
      "(SELECT count(*) || '/' || sum(length(memo)) FROM calls)";
  std::string before = sqlValue(home.databasePath(), summary);
  std::string name = backupNow();
  sqlExec(home.databasePath(), "DELETE FROM calls WHERE id LIKE 'big%'");

  Reply r = restore(name);
  ASSERT_EQ(r.status, 200) << r.body;
  // The count is the 30000 generated calls plus the seed's two.
  EXPECT_EQ(r.json()["calls"], 30002);
  EXPECT_EQ(sqlValue(home.databasePath(), summary), before);
  // The database file must also pass SQLite's own structural check after the large copy.
  EXPECT_EQ(sqlValue(home.databasePath(), "PRAGMA integrity_check"), "ok");
}

TEST_F(Restore, ABackupOfAnEarlierReleaseFillsOnlyWhatItHas) {
  std::string name = handMadeBackup("Velmora_Kestova_Lite_v05_old.sqlite3", R"SQL(
CREATE TABLE leads (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
  trade_name TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL DEFAULT '', industry TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '', city TEXT NOT NULL DEFAULT '', contact_name TEXT NOT NULL DEFAULT '',
  representative_name TEXT NOT NULL DEFAULT '', representative_mobile TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '未架電', memo TEXT NOT NULL DEFAULT '',
  callback_at TEXT NOT NULL DEFAULT '', appointment_at TEXT NOT NULL DEFAULT '',
  do_not_call INTEGER NOT NULL DEFAULT 0, import_key TEXT NOT NULL UNIQUE);
INSERT INTO leads(id, name, phone, representative_name, do_not_call, import_key)
  VALUES (7, '旧社', '045-111-2222', '代表', 1, '旧社|0451112222|');
CREATE TABLE calls (id TEXT PRIMARY KEY, lead_id INTEGER NOT NULL, called_at TEXT NOT NULL,
  result TEXT NOT NULL, memo TEXT NOT NULL DEFAULT '', callback_at TEXT NOT NULL DEFAULT '',
  appointment_at TEXT NOT NULL DEFAULT '', contact_name TEXT NOT NULL DEFAULT '',
  idempotency_key TEXT NOT NULL UNIQUE);
CREATE TABLE deals (id INTEGER PRIMARY KEY, lead_id INTEGER NOT NULL, title TEXT NOT NULL,
  stage TEXT NOT NULL DEFAULT '見込み', amount INTEGER NOT NULL DEFAULT 0, memo TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL);
INSERT INTO deals VALUES (1, 7, '旧商談', '見込み', 0, '', 'x');
CREATE TABLE scripts (id INTEGER PRIMARY KEY, body TEXT NOT NULL DEFAULT '');
CREATE TABLE schedule_changes (id INTEGER PRIMARY KEY, lead_id INTEGER NOT NULL, kind TEXT NOT NULL,
  before_at TEXT NOT NULL, after_at TEXT NOT NULL, action TEXT NOT NULL, changed_at TEXT NOT NULL);
CREATE TABLE sales_visits (id INTEGER PRIMARY KEY, deal_id INTEGER NOT NULL, lead_id INTEGER NOT NULL,
  appointment_owner TEXT NOT NULL DEFAULT '', visit_owner TEXT NOT NULL DEFAULT '',
  scheduled_at TEXT NOT NULL DEFAULT '', visited_at TEXT NOT NULL DEFAULT '',
  result TEXT NOT NULL DEFAULT '未実施', memo TEXT NOT NULL DEFAULT '', next_action TEXT NOT NULL DEFAULT '',
  next_at TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
INSERT INTO sales_visits(id, deal_id, lead_id, created_at, updated_at) VALUES (1, 1, 7, 'x', 'x');
)SQL");
  // Columns missing from the old file take their defaults, and tables missing from it end up
  // empty.
  Reply r = restore(name);
  ASSERT_EQ(r.status, 200) << r.body;
  fs::path db = home.databasePath();
  EXPECT_EQ(sqlValue(db,
                     "SELECT id || name || representative_name || '[' || email || fax || website "
                     "|| corporate_number || ']' FROM leads"),
            "7旧社代表[]");
  EXPECT_EQ(sqlValue(db, "SELECT count(*) FROM lead_card_images"), "0");
  EXPECT_EQ(sqlValue(db, "SELECT count(*) FROM work_state"), "0");
  // The count is zero because the old file's scripts table has no rows and the restore replaces
  // the current five instead of keeping them.
  EXPECT_EQ(sqlValue(db, "SELECT count(*) FROM scripts"), "0");
  // The old sales_visits table had no revision column, so the value 1 is filled in.
  EXPECT_EQ(sqlValue(db, "SELECT revision FROM sales_visits"), "1");
  // The table is rebuilt from lead 7, which the old file marks do-not-call.
  EXPECT_EQ(sqlValue(db, "SELECT group_concat(phone_digits) FROM dnc_numbers"), "0451112222");
}

TEST_F(Restore, ACorruptBackupStopsAtTheIntegrityCheck) {
  std::string rows;
  // 300 leads with 200-character memos fill many pages, so the damaged blocks land in table data.
  for (int i = 0; i < 300; ++i) {
    rows += "INSERT INTO leads(name, memo, import_key) VALUES ('社" + std::to_string(i) + "', '" +
            std::string(200, 'm') + "', 'k" + std::to_string(i) + "');";
  }
  sqlExec(home.databasePath(), rows);
  std::string name = backupNow();
  {
    // Scribble over the headers of the table pages; the schema page stays readable.
    std::fstream f(home.backupDir() / name, std::ios::in | std::ios::out | std::ios::binary);
    // This writes 12 bytes at the start of each of ten 4096-byte blocks, from offset 8192 on.
    for (int page = 2; page < 12; ++page) {
      f.seekp(4096 * page);
      f << std::string(12, '\xA5');
    }
  }
  std::string before = dumpData(home.databasePath());
  std::vector<std::string> backupsBefore = fileNames(home.backupDir());

  Reply r = restore(name);
  EXPECT_EQ(r.status, 400);
  // The restore is rejected at the integrity check, before any safety copy is taken or any data
  // replaced.
  EXPECT_EQ(r.json()["error"], "バックアップの整合性を確認できません。復元を中止しました");
  EXPECT_EQ(dumpData(home.databasePath()), before);
  EXPECT_EQ(fileNames(home.backupDir()), backupsBefore);
  EXPECT_TRUE(stagingFolders(home).empty());
  EXPECT_EQ(app->get("/api/lead/1").status, 200) << "the copy was detached";
}

TEST_F(Restore, AFailedReplacementRollsBackAndKeepsTheSafetyCopy) {
  // A call whose lead is missing: copying it breaks a foreign key mid-way.
  std::string name = backupNow();
  // The row goes into the backup file only, with lead id 99, which its leads table lacks.
  sqlExec(home.backupDir() / name,
          "INSERT INTO calls(id, lead_id, called_at, result, idempotency_key) "
          "VALUES ('orphan', 99, 'x', '不通', 'key-orphan')");
  std::string before = dumpData(home.databasePath());

  Reply r = restore(name);
  EXPECT_EQ(r.status, 400);
  // The SQLite error code and message are passed on after a fixed prefix.
  EXPECT_EQ(r.json()["error"],
            "復元処理は中止され、元の状態を維持しました: SQLite error 19: FOREIGN KEY constraint "
            "failed");
  EXPECT_EQ(dumpData(home.databasePath()), before);
  int safetyCopies = 0;
  for (const std::string& f : fileNames(home.backupDir())) {
    safetyCopies += f.ends_with("_before_restore.sqlite3");
  }
  // There is exactly one safety copy. It was taken before the replacement began and kept after the
  // rollback.
  EXPECT_EQ(safetyCopies, 1);
  EXPECT_TRUE(stagingFolders(home).empty());

  // The connection is usable and a later restore of a sound backup goes through.
  sqlExec(home.backupDir() / name, "DELETE FROM calls WHERE id = 'orphan'");
  // Once the orphan is removed, the same backup restores, so the failed attempt left no open
  // transaction behind.
  EXPECT_EQ(restore(name).status, 200);
}

}  // namespace
