// Copies of earlier releases' data into the empty database: what each copies, the
// refusals, and failures half-way that must leave the new database empty and the
// old data untouched.
#include <gtest/gtest.h>

#include <fstream>

#include "database_dump.h"
#include "harness.h"

using namespace testing_app;

namespace {

// Creates any missing parent folders and replaces the file's bytes, so a case can rewrite a file
// an earlier case wrote.
void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file under `folder` with its bytes, to show that a copy changed none.
std::string snapshot(const fs::path& folder) {
  // Only regular files count, each as its path, a newline and its raw bytes; folders add nothing.
  std::string out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) out += entry.path().string() + "\n" + readFile(entry.path());
  }
  return out;
}

class Migration : public ::testing::Test {
 protected:
  // The empty dump is taken after initDatabase and before the program starts, so each test
  // compares against a database no copy has touched.
  void SetUp() override {
    initDatabase(home);
    empty = dumpData(home.databasePath());
    app = std::make_unique<AppProcess>(home);
  }
  fs::path folder(const char* name) { return home.configDir() / name; }
  void expectEmpty() { EXPECT_EQ(dumpData(home.databasePath()), empty); }

  TempHome home;
  std::string empty;  // the new database's rows before any copy (default scripts only)
  std::unique_ptr<AppProcess> app;
};

// Lead 2 has an empty name and is neither inserted nor counted; lead 3 matches lead 1 once the
// name is lower-cased and the phone cut to digits, making the one duplicate; lead 4 keeps its own
// import_key.
const char* const kPrototypeLeads =
    R"({"id":"1","name":"A社","phone":"03-1111-2222","address":"東京都","status":"未架電","extra":1}
{"id":"2","name":"","phone":"0000"}
{"id":"3","name":"A社","phone":"0311112222","address":"東京都"}
{"id":"4","name":"B社","phone":"06-0000-1111","import_key":"own-key","do_not_call":false,"memo":"旧メモ"}
)";
// Four of six calls stay: c3 points at an id no lead had, and the last one reuses id c1 under
// another key and does not appear, so no アポ取得 result is stored; both id-less calls of lead 4 are
// kept.
const char* const kPrototypeCalls =
    R"({"id":"c1","lead_id":"1","called_at":"2024-01-01T10:00:00+09:00","result":"不通","memo":"一回目","idempotency_key":"k1"}
{"id":"c2","lead_id":"3","called_at":"2024-01-02T10:00:00+09:00","result":"再架電","callback_at":"2024-01-05T10:00","contact_name":"鈴木"}
{"id":"c3","lead_id":"99","called_at":"2024-01-03T10:00:00+09:00","result":"不通"}
{"lead_id":"4","called_at":"2024-01-04T10:00:00+09:00","result":"不通"}
{"lead_id":"4","called_at":"2024-01-04T11:00:00+09:00","result":"架電禁止"}
{"id":"c1","lead_id":"4","called_at":"2024-01-04T12:00:00+09:00","result":"アポ取得","idempotency_key":"other"}
)";

TEST_F(Migration, ThePrototypesLinesBecomeLeadsAndCallsOnce) {
  writeFile(folder("VelmoraKestovaLitePreview") / "leads.jsonl", kPrototypeLeads);
  writeFile(folder("VelmoraKestovaLitePreview") / "calls.jsonl", kPrototypeCalls);
  std::string old = snapshot(folder("VelmoraKestovaLitePreview"));

  Reply r = app->post("/api/migrate", "");
  ASSERT_EQ(r.status, 200) << r.body;
  // inserted counts leads 1 and 4, duplicate counts lead 3, and calls counts the four kept calls.
  EXPECT_EQ(r.body, "{\"calls\":4,\"duplicate\":1,\"inserted\":2}\n");
  const fs::path db = home.databasePath();
  // A社 takes its status, callback and contact from the 再架電 call made under old id 3, and its memo
  // from call c1; B社's 架電禁止 call, the latest one kept, sets its status and do_not_call.
  EXPECT_EQ(
      sqlRows(db,
              "SELECT name, import_key, status, memo, callback_at, contact_name, "
              "do_not_call FROM leads ORDER BY id"),
      (std::vector<std::vector<std::string>>{
          {"A社", "a社|0311112222|東京都", "再架電", "一回目", "2024-01-05T10:00", "鈴木", "0"},
          {"B社", "own-key", "架電禁止", "旧メモ", "", "", "1"}}));
  // Both old ids of A社 lead to it; the two calls without id or key are both kept.
  EXPECT_EQ(sqlValue(db,
                     "SELECT group_concat(name || ':' || result, ' ') FROM "
                     "(SELECT l.name, c.result FROM calls c JOIN leads l ON l.id = c.lead_id "
                     "ORDER BY c.called_at)"),
            "A社:不通 A社:再架電 B社:不通 B社:架電禁止");
  // Four distinct ids and four distinct keys: the two calls sent without either were each given
  // their own.
  EXPECT_EQ(sqlValue(db,
                     "SELECT count(DISTINCT id) || '/' || count(DISTINCT idempotency_key) "
                     "FROM calls"),
            "4/4");
  // Only B社 ends up marked, so its phone's digits are the whole do-not-call index.
  EXPECT_EQ(sqlValue(db, "SELECT group_concat(phone_digits) FROM dnc_numbers"), "0600001111");
  // The copy leaves the prototype's files byte for byte as they were.
  EXPECT_EQ(snapshot(folder("VelmoraKestovaLitePreview")), old);

  // A second run is refused because the database now holds rows.
  Reply again = app->post("/api/migrate", "");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(
      again.json()["error"],
      "v0.3に登録済みデータがあります。混在による履歴紐付け誤りを防ぐため、空のデータベースだけ"
      "移行できます");
}

TEST_F(Migration, APrototypeLineThatCannotBeReadLeavesTheDatabaseEmpty) {
  const fs::path dir = folder("VelmoraKestovaLitePreview");
  // With no folder, the error is the message followed by the stat failure's own text, so only the
  // prefix is compared.
  Reply missing = app->post("/api/migrate", "");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.json().value("error", "").rfind("旧試作品のデータが見つかりません: stat ", 0),
            0u);

  const std::pair<std::string, std::string> cases[] = {
      {std::string(kPrototypeLeads) + "\n", "EOF"},  // a blank line after good ones
      {R"({"name":"C社","do_not_call":"はい"})",
       "json: cannot unmarshal string into field "
       "do_not_call of type bool"},
  };
  // In the first case four good leads are read before the failing empty line, so expectEmpty shows
  // that they were taken back.
  for (const auto& [leads, error] : cases) {
    writeFile(dir / "leads.jsonl", leads);
    // An empty calls file keeps the failure on the leads side.
    writeFile(dir / "calls.jsonl", "");
    Reply r = app->post("/api/migrate", "");
    EXPECT_EQ(r.status, 400) << leads;
    EXPECT_EQ(r.json().value("error", ""), error);
    expectEmpty();
  }
  // The calls are read after every lead is in: a bad call line takes them back too.
  writeFile(dir / "leads.jsonl", kPrototypeLeads);
  // The appended call gives lead_id as a number where the other lines give a string; its failure
  // must also undo the leads and calls already copied.
  writeFile(dir / "calls.jsonl", std::string(kPrototypeCalls) + "{\"lead_id\":1}\n");
  EXPECT_EQ(app->post("/api/migrate", "").status, 400);
  expectEmpty();
}

// A release-0.2 database with leads 10 and 20 and one call each; the tests check that the copy
// keeps these ids.
const char* const kV02Schema = R"SQL(
CREATE TABLE leads (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
  trade_name TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL DEFAULT '', industry TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '', city TEXT NOT NULL DEFAULT '', contact_name TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '未架電', memo TEXT NOT NULL DEFAULT '', callback_at TEXT NOT NULL DEFAULT '',
  appointment_at TEXT NOT NULL DEFAULT '', do_not_call INTEGER NOT NULL DEFAULT 0,
  import_key TEXT NOT NULL UNIQUE);
CREATE TABLE calls (id TEXT PRIMARY KEY, lead_id INTEGER NOT NULL, called_at TEXT NOT NULL,
  result TEXT NOT NULL, memo TEXT NOT NULL DEFAULT '', callback_at TEXT NOT NULL DEFAULT '',
  appointment_at TEXT NOT NULL DEFAULT '', contact_name TEXT NOT NULL DEFAULT '',
  idempotency_key TEXT NOT NULL UNIQUE);
INSERT INTO leads(id, name, phone, status, do_not_call, import_key) VALUES
  (10, 'A社', '03-1111-2222', '架電禁止', 1, 'a'), (20, 'B社', '06-1111-2222', '不通', 0, 'b');
INSERT INTO calls(id, lead_id, called_at, result, idempotency_key) VALUES
  ('c1', 10, '2024-01-01T10:00:00+09:00', '架電禁止', 'k1'),
  ('c2', 20, '2024-01-01T11:00:00+09:00', '不通', 'k2');
)SQL";

TEST_F(Migration, Release02sDatabaseIsCopiedWithItsIdsAndLeftAsItWas) {
  const fs::path old = folder("VelmoraKestovaLiteV02Preview") / "kestova.sqlite3";
  Reply missing = app->post("/api/migrate-v02", "");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.json().value("error", "").rfind("旧v0.2のデータが見つかりません: stat ", 0),
            0u);

  // A call of a lead that is not there breaks a foreign key after the leads are in.
  fs::create_directories(old.parent_path());
  sqlExec(old, std::string(kV02Schema) +
                   "INSERT INTO calls(id, lead_id, called_at, result, idempotency_key) "
                   "VALUES ('orphan', 99, 'x', '不通', 'k9');");
  // Taken after the old database is written, so the comparison covers only what the migration does
  // to its folder.
  std::string before = snapshot(old.parent_path());
  Reply broken = app->post("/api/migrate-v02", "");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.json()["error"], "SQLite error 19: FOREIGN KEY constraint failed");
  // Leads 10 and 20 were already copied when the call failed; a dump equal to the empty one shows
  // they were undone.
  expectEmpty();
  EXPECT_EQ(snapshot(old.parent_path()), before);

  sqlExec(old, "DELETE FROM calls WHERE id = 'orphan'");
  // sqlExec has just changed the old file, so a fresh snapshot is needed before the next run.
  before = snapshot(old.parent_path());
  Reply r = app->post("/api/migrate-v02", "");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{\"calls\":2,\"leads\":2}\n");
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT group_concat(id || name, ' ') FROM leads"),
            "10A社 20B社");
  // Lead 10 keeps its id, so its one call c1 is still found as its history.
  EXPECT_EQ(app->get("/api/lead/10").json()["history"].size(), 1u);
  EXPECT_EQ(snapshot(old.parent_path()), before);
  EXPECT_EQ(app->post("/api/migrate-v02", "").json()["error"],
            "v0.3にデータがあります。誤った重複を防ぐため空の状態でのみコピーできます");
}

// A release-0.3 backup: the release-0.2 tables with deals, schedule changes and scripts.
std::string v03Backup(const std::string& extra = "") {
  // extra runs after the tables and rows, so a case can drop a table or add a bad row to an
  // otherwise full backup.
  return std::string(kV02Schema) + R"SQL(
CREATE TABLE deals (id INTEGER PRIMARY KEY AUTOINCREMENT, lead_id INTEGER NOT NULL, title TEXT NOT NULL,
  stage TEXT NOT NULL DEFAULT '見込み', amount INTEGER NOT NULL DEFAULT 0, memo TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL);
CREATE TABLE schedule_changes (id INTEGER PRIMARY KEY AUTOINCREMENT, lead_id INTEGER NOT NULL,
  kind TEXT NOT NULL, before_at TEXT NOT NULL, after_at TEXT NOT NULL, action TEXT NOT NULL,
  changed_at TEXT NOT NULL);
CREATE TABLE scripts (id INTEGER PRIMARY KEY, body TEXT NOT NULL DEFAULT '');
INSERT INTO deals VALUES (5, 20, '旧商談', '提案', 100, '', 'x');
INSERT INTO schedule_changes VALUES (7, 10, 'callback', '', '2024-02-01T10:00', 'set', 'x');
INSERT INTO scripts VALUES (0, '旧台本'), (1, '旧切り返し');
)SQL" + extra;
}

class MigrationV03 : public Migration {
 protected:
  fs::path backups() { return folder("VelmoraKestovaLiteV03Preview") / "backups"; }
  // A backup file named `name`, modified at `when` (seconds after an hour ago).
  void backup(const std::string& name, const std::string& sql, int when) {
    fs::create_directories(backups());
    sqlExec(backups() / name, sql);
    // when = 200 gives a time 56 min 40 s ago; a larger when is newer, and a file written later
    // through writeFile carries the current time, so it is newer still.
    fs::last_write_time(backups() / name, fs::file_time_type::clock::now() - std::chrono::hours(1) +
                                              std::chrono::seconds(when));
  }
  // Files in the data folder whose names start with v03-import-; the tests expect none after a
  // copy succeeds or fails.
  std::vector<std::string> workingFiles() {
    std::vector<std::string> found;
    for (const std::string& f : fileNames(home.dataDir())) {
      if (f.rfind("v03-import-", 0) == 0) found.push_back(f);
    }
    return found;
  }
};

TEST_F(MigrationV03, TheNewestBackupReplacesTheDefaultScriptsAndStaysAsItWas) {
  // a and b hold only a bare leads table; c is the full backup, and b shares its time.
  backup("Velmora_Kestova_Lite_v03_a.sqlite3", "CREATE TABLE leads(id INTEGER)", 100);
  backup("Velmora_Kestova_Lite_v03_c.sqlite3", v03Backup(), 200);
  backup("Velmora_Kestova_Lite_v03_b.sqlite3", "CREATE TABLE leads(id INTEGER)", 200);
  // This file is newer than c but lacks the Velmora_Kestova_Lite_v03_ start, and it is not the one
  // copied.
  backup("other_v03_z.sqlite3", "CREATE TABLE leads(id INTEGER)", 300);
  // The 99 bytes of x written here are the newest file, and the next line adds a folder with a
  // backup's name; neither is copied.
  writeFile(backups() / "Velmora_Kestova_Lite_v03_zz.sqlite3", std::string(99, 'x'));
  fs::create_directory(backups() / "Velmora_Kestova_Lite_v03_zzz.sqlite3");
  std::string old = snapshot(backups());

  Reply r = app->post("/api/migrate-v03", "");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body,
            "{\"calls\":2,\"deals\":1,\"leads\":2,\"schedule_changes\":1,\"scripts\":2,"
            "\"source_backup\":\"Velmora_Kestova_Lite_v03_c.sqlite3\"}\n");
  // The backup's two scripts replace the default ones rather than joining them.
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT group_concat(id || body, ' ') FROM scripts"),
            "0旧台本 1旧切り返し");
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT id || lead_id || title FROM deals"), "520旧商談");
  EXPECT_EQ(snapshot(backups()), old);
  EXPECT_TRUE(workingFiles().empty());

  Reply again = app->post("/api/migrate-v03", "");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.json()["error"],
            "v0.4に登録済みデータがあります。重複防止のため空のv0.4でのみコピーできます");
  EXPECT_TRUE(workingFiles().empty());
}

TEST_F(MigrationV03, RefusalsAndAFailureHalfWayLeaveTheDatabaseEmpty) {
  // With no backups folder, the message ends with the open failure's own text, so only the prefix
  // is compared.
  Reply noFolder = app->post("/api/migrate-v03", "");
  EXPECT_EQ(
      noFolder.json()
          .value("error", "")
          .rfind(
              "v0.3のバックアップフォルダを開けません。v0.3のデータ管理でバックアップを作成してく"
              "ださい: open ",
              0),
      0u);
  fs::create_directories(backups());
  EXPECT_EQ(app->post("/api/migrate-v03", "").json()["error"],
            "v0.3のバックアップがありません。v0.3で「バックアップを作成」を押してから、v0.3を終了"
            "してください");

  struct Case {
    std::string sql;
    std::string error;
  };
  // Each case adds a newer backup, so the one just written is the one tried; the first case lacks
  // a table the copy needs.
  const Case cases[] = {
      {v03Backup("DROP TABLE schedule_changes;"),
       "バックアップに必要なテーブルがありません: schedule_changes"},
      // A deal of a lead that is not there: the leads and calls are in when it fails.
      {v03Backup("INSERT INTO deals VALUES (6, 99, '孤児', '提案', 0, '', 'x');"),
       "コピー中止（元データは無変更）: SQLite error 19: FOREIGN KEY constraint failed"},
  };
  // File _0 gets 1000 s and _1 gets 1001 s after an hour ago, so each is newer than every backup
  // written before it.
  int when = 0;
  for (const Case& c : cases) {
    backup("Velmora_Kestova_Lite_v03_" + std::to_string(when) + ".sqlite3", c.sql, when + 1000);
    ++when;
    std::string old = snapshot(backups());
    Reply r = app->post("/api/migrate-v03", "");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json().value("error", ""), c.error);
    // After each failure the database is as empty as before, the backups are unchanged and no
    // working copy is left.
    expectEmpty();
    EXPECT_EQ(snapshot(backups()), old);
    EXPECT_TRUE(workingFiles().empty());
  }
  // A corrupt newest backup stops at the integrity check.
  std::string bytes = readFile(backups() / "Velmora_Kestova_Lite_v03_1.sqlite3");
  // From offset 4096 every seventh byte is overwritten, so the first 4096 bytes, which include the
  // SQLite header, stay as they were.
  for (size_t i = 4096; i < bytes.size(); i += 7) bytes[i] = '\x5a';
  // Written now, _9 is newer than _0 and _1, so it is the backup tried.
  writeFile(backups() / "Velmora_Kestova_Lite_v03_9.sqlite3", bytes);
  Reply corrupt = app->post("/api/migrate-v03", "");
  EXPECT_EQ(corrupt.json().value("error", ""),
            "バックアップの整合性を確認できません。引継ぎを中止しました");
  expectEmpty();
  // A GET to the migration route is refused with the body "method".
  EXPECT_EQ(app->get("/api/migrate-v03").body, "method\n");
}

}  // namespace
