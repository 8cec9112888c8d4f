// The database layout on disk: a fresh data folder, upgrades of older files with
// their safety copies.
#include <gtest/gtest.h>

#include "harness.h"

using namespace testing_app;

namespace {

// The pre-upgrade copies in the backup folder (the daily backup is not one of them).
std::vector<std::string> backupNames(const TempHome& home) {
  // Only names containing _before_ are kept, so the daily backup is left out.
  std::vector<std::string> names;
  for (const std::string& name : fileNames(home.backupDir())) {
    if (name.find("_before_") != std::string::npos) names.push_back(name);
  }
  return names;
}

// The column names are joined with a comma after each one, which is enough for the find checks
// below.
std::string leadColumns(const fs::path& db) {
  std::string out;
  for (auto& row : sqlRows(db, "SELECT name FROM pragma_table_info('leads')")) out += row[0] + ",";
  return out;
}

// The layout of an early release: leads without the later columns, and
// sales_visits without its revision.
const char* const kOldSchema = R"SQL(
CREATE TABLE leads (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
  trade_name TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL DEFAULT '', industry TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '', city TEXT NOT NULL DEFAULT '', contact_name TEXT NOT NULL DEFAULT '',
  representative_name TEXT NOT NULL DEFAULT '', representative_mobile TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '', fax TEXT NOT NULL DEFAULT '',
  corporate_number TEXT NOT NULL DEFAULT '', list_source TEXT NOT NULL DEFAULT '',
  list_acquired_on TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '未架電', memo TEXT NOT NULL DEFAULT '', callback_at TEXT NOT NULL DEFAULT '',
  appointment_at TEXT NOT NULL DEFAULT '', do_not_call INTEGER NOT NULL DEFAULT 0,
  import_key TEXT NOT NULL UNIQUE);
INSERT INTO leads(name, phone, import_key) VALUES ('旧株式会社', '03-1111-2222', '旧株式会社|0311112222|');
CREATE TABLE deals (id INTEGER PRIMARY KEY AUTOINCREMENT, lead_id INTEGER NOT NULL REFERENCES leads(id),
  title TEXT NOT NULL, stage TEXT NOT NULL DEFAULT '見込み', amount INTEGER NOT NULL DEFAULT 0,
  memo TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL);
INSERT INTO deals(lead_id, title, updated_at) VALUES (1, '商談', 'x');
CREATE TABLE sales_visits (id INTEGER PRIMARY KEY AUTOINCREMENT, deal_id INTEGER NOT NULL REFERENCES deals(id),
  lead_id INTEGER NOT NULL REFERENCES leads(id), appointment_owner TEXT NOT NULL DEFAULT '',
  visit_owner TEXT NOT NULL DEFAULT '', scheduled_at TEXT NOT NULL DEFAULT '', visited_at TEXT NOT NULL DEFAULT '',
  result TEXT NOT NULL DEFAULT '未実施', memo TEXT NOT NULL DEFAULT '', next_action TEXT NOT NULL DEFAULT '',
  next_at TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
INSERT INTO sales_visits(deal_id, lead_id, created_at, updated_at) VALUES (1, 1, 'x', 'x');
CREATE TABLE scripts (id INTEGER PRIMARY KEY, body TEXT NOT NULL DEFAULT '');
INSERT INTO scripts VALUES (0, '自分で直した台本');
)SQL";

TEST(Schema, AFreshDataFolderGetsEveryTableIndexAndScript) {
  TempHome home;
  AppProcess app(home);
  fs::path db = home.databasePath();
  // A fresh folder must have 18 tables, 17 idx_ indexes, no triggers or views, scripts 0 to 4, and
  // WAL journaling.
  EXPECT_EQ(
      sqlValue(
          db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"),
      "18");
  EXPECT_EQ(
      sqlValue(db, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'"),
      "17");
  EXPECT_EQ(sqlValue(db, "SELECT count(*) FROM sqlite_master WHERE type IN ('trigger','view')"),
            "0");
  EXPECT_EQ(sqlValue(db, "SELECT group_concat(id) FROM scripts"), "0,1,2,3,4");
  EXPECT_EQ(sqlValue(db, "SELECT body FROM scripts WHERE id=4"),
            "承知いたしました。改めてご連絡する場合、何時頃がご都合よろしいでしょうか。");
  EXPECT_EQ(sqlValue(db, "PRAGMA journal_mode"), "wal");
  EXPECT_TRUE(backupNames(home).empty());
  // Owner-only access is an access list on Windows (the platform unit tests check
  // it there); under Wine the mode bits say nothing about it.
  if (underWine()) return;
  // The permission bits are masked with perms::all, so the folder must be owner-only 0700 and the
  // log and record 0600.
  EXPECT_EQ(fs::status(home.dataDir()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(home.dataDir() / "app.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(home.dataDir() / "current_ui.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Schema, AnOlderDatabaseIsUpgradedWithExactlyOneSafetyCopy) {
  TempHome home;
  // The folder is created first so that sqlExec can create the old database inside it.
  fs::create_directories(home.dataDir());
  sqlExec(home.databasePath(), kOldSchema);
  {
    AppProcess app(home);
    // Exactly one copy is made, named for the upgrade.
    std::vector<std::string> names = backupNames(home);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].ends_with("_before_v095.sqlite3")) << names[0];
    // The copy holds the database as it was before the upgrade.
    EXPECT_EQ(leadColumns(home.backupDir() / names[0]).find("website"), std::string::npos);
    EXPECT_NE(leadColumns(home.databasePath()).find("website"), std::string::npos);
    // The existing lead gets an empty website and the existing visit gets revision 1. Script 0
    // keeps its user text, and scripts 1 to 4 are added to make 5.
    EXPECT_EQ(sqlValue(home.databasePath(), "SELECT website FROM leads"), "");
    EXPECT_EQ(sqlValue(home.databasePath(), "SELECT revision FROM sales_visits"), "1");
    EXPECT_EQ(sqlValue(home.databasePath(), "SELECT body FROM scripts WHERE id=0"),
              "自分で直した台本");
    EXPECT_EQ(sqlValue(home.databasePath(), "SELECT count(*) FROM scripts"), "5");
    // A clean shutdown first, so that the next launch opens the already upgraded file and makes no
    // second copy.
    app.post("/api/app/shutdown", "");
    EXPECT_EQ(app.waitExit(), 0);
  }
  AppProcess again(home);
  EXPECT_EQ(backupNames(home).size(), 1u);
}

TEST(Schema, WithoutRoomForTheSafetyCopyTheTableIsNotAltered) {
  TempHome home;
  fs::create_directories(home.dataDir());
  sqlExec(home.databasePath(), kOldSchema);
  // A file at the backup folder's path stops the copy from being made, so start-up ends with
  // status 1 and the leads table keeps its old columns.
  std::ofstream(home.backupDir()) << "a file where the backup folder should be";
  AppProcess app(home, {}, false);
  EXPECT_EQ(app.waitExit(), 1);
  EXPECT_NE(
      app.stderrText().find("SQLiteを開けません: 連絡先項目の移行前バックアップを作成できません: "),
      std::string::npos)
      << app.stderrText();
  EXPECT_EQ(leadColumns(home.databasePath()).find("website"), std::string::npos);
}

TEST(Schema, DeletingALeadWithCallsIsRefusedByTheForeignKey) {
  TempHome home;
  AppProcess app(home);
  sqlExec(home.databasePath(),
          "INSERT INTO leads(name, import_key) VALUES ('a', 'a||');"
          "INSERT INTO calls(id, lead_id, called_at, result, idempotency_key) VALUES ('c', 1, 'x', "
          "'不通', 'k');");
  EXPECT_THROW(sqlExec(home.databasePath(), "PRAGMA foreign_keys=ON; DELETE FROM leads WHERE id=1"),
               std::runtime_error);
}

}  // namespace
