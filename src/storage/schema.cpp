/*
 * Defines the database schema as scripts of ';'-separated statements and brings an existing
 * database up to date. bringSchemaUpToDate runs the base script, then the lead-column upgrades,
 * then the scripts for later tables, stopping at the first failure. Every CREATE uses IF NOT
 * EXISTS and each upgrade first reads which columns exist, so running the steps again on a current
 * database adds nothing. The lead-column upgrades write a full backup before altering anything.
 * InitV03 separately creates the script, schedule and deal tables and seeds the default scripts.
 */
#include "storage/schema.h"

#include <set>
#include <string>
#include <vector>

#include "storage/backup_files.h"
#include "util/text.h"

namespace {

// No statement below may contain a ';' of its own: scripts are split on it.
constexpr std::string_view kBaseSchema = R"SQL(
PRAGMA foreign_keys=ON;
PRAGMA journal_mode=WAL;
PRAGMA synchronous=FULL;
CREATE TABLE IF NOT EXISTS leads (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  trade_name TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  industry TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  contact_name TEXT NOT NULL DEFAULT '',
  representative_name TEXT NOT NULL DEFAULT '',
  representative_mobile TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  fax TEXT NOT NULL DEFAULT '',
  website TEXT NOT NULL DEFAULT '',
  corporate_number TEXT NOT NULL DEFAULT '',
  list_source TEXT NOT NULL DEFAULT '',
  list_acquired_on TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '未架電',
  memo TEXT NOT NULL DEFAULT '',
  callback_at TEXT NOT NULL DEFAULT '',
  appointment_at TEXT NOT NULL DEFAULT '',
  do_not_call INTEGER NOT NULL DEFAULT 0,
  import_key TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS lead_card_images (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  lead_id INTEGER NOT NULL REFERENCES leads(id) ON DELETE CASCADE,
  image_sha256 TEXT NOT NULL,
  image_b64 TEXT NOT NULL,
  mime TEXT NOT NULL,
  original_name TEXT NOT NULL DEFAULT '',
  added_at TEXT NOT NULL,
  UNIQUE(lead_id, image_sha256)
);
CREATE INDEX IF NOT EXISTS idx_lead_card_images_lead ON lead_card_images(lead_id, id DESC);
CREATE TABLE IF NOT EXISTS lead_research (
  lead_id INTEGER PRIMARY KEY REFERENCES leads(id) ON DELETE CASCADE,
  revision INTEGER NOT NULL DEFAULT 1,
  updated_at TEXT NOT NULL,
  payload TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS lead_field_changes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  lead_id INTEGER NOT NULL REFERENCES leads(id) ON DELETE CASCADE,
  field_name TEXT NOT NULL,
  old_value TEXT NOT NULL DEFAULT '',
  new_value TEXT NOT NULL DEFAULT '',
  origin TEXT NOT NULL,
  changed_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_lead_field_changes_lead ON lead_field_changes(lead_id, id DESC);
CREATE TABLE IF NOT EXISTS lead_import_sources (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  lead_id INTEGER NOT NULL REFERENCES leads(id) ON DELETE CASCADE,
  source_name TEXT NOT NULL,
  acquired_on TEXT NOT NULL DEFAULT '',
  imported_at TEXT NOT NULL,
  UNIQUE(lead_id, source_name, acquired_on)
);
CREATE INDEX IF NOT EXISTS idx_lead_import_sources_lead ON lead_import_sources(lead_id);
CREATE TABLE IF NOT EXISTS lead_import_reviews (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  lead_id INTEGER NOT NULL REFERENCES leads(id) ON DELETE CASCADE,
  field_name TEXT NOT NULL,
  existing_value TEXT NOT NULL DEFAULT '',
  incoming_value TEXT NOT NULL DEFAULT '',
  source_name TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '値の相違',
  created_at TEXT NOT NULL,
  reviewed_at TEXT NOT NULL DEFAULT '',
  UNIQUE(lead_id, field_name, incoming_value, source_name, reason)
);
CREATE INDEX IF NOT EXISTS idx_lead_import_reviews_open ON lead_import_reviews(reviewed_at, id DESC);
CREATE TABLE IF NOT EXISTS dnc_numbers (
  phone_digits TEXT PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS calls (
  id TEXT PRIMARY KEY,
  lead_id INTEGER NOT NULL REFERENCES leads(id),
  called_at TEXT NOT NULL,
  result TEXT NOT NULL,
  memo TEXT NOT NULL DEFAULT '',
  callback_at TEXT NOT NULL DEFAULT '',
  appointment_at TEXT NOT NULL DEFAULT '',
  contact_name TEXT NOT NULL DEFAULT '',
  idempotency_key TEXT NOT NULL UNIQUE
);
CREATE INDEX IF NOT EXISTS idx_leads_status_id ON leads(status, id);
CREATE INDEX IF NOT EXISTS idx_leads_callback ON leads(callback_at, id);
CREATE INDEX IF NOT EXISTS idx_leads_name ON leads(name);
CREATE INDEX IF NOT EXISTS idx_leads_phone ON leads(phone);
CREATE INDEX IF NOT EXISTS idx_calls_lead_time ON calls(lead_id, called_at DESC);
CREATE INDEX IF NOT EXISTS idx_calls_today ON calls(called_at, result)
)SQL";

// This script is not part of bringSchemaUpToDate; InitV03 runs it under the mutex and then seeds
// the scripts table.
constexpr std::string_view kV03Schema = R"SQL(
CREATE TABLE IF NOT EXISTS scripts (
  id INTEGER PRIMARY KEY,
  body TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS schedule_changes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  lead_id INTEGER NOT NULL REFERENCES leads(id),
  kind TEXT NOT NULL,
  before_at TEXT NOT NULL,
  after_at TEXT NOT NULL,
  action TEXT NOT NULL,
  changed_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS deals (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  lead_id INTEGER NOT NULL REFERENCES leads(id),
  title TEXT NOT NULL,
  stage TEXT NOT NULL DEFAULT '見込み',
  amount INTEGER NOT NULL DEFAULT 0,
  memo TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_deals_stage ON deals(stage, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_schedule_changes_lead ON schedule_changes(lead_id, changed_at DESC)
)SQL";

// sales_visits here already has revision. A table created earlier without it gets the column from
// initV084Locked, because CREATE IF NOT EXISTS leaves an existing table untouched. The CHECK
// (id=1) tables hold at most one row.
constexpr std::string_view kV084Schema = R"SQL(
CREATE TABLE IF NOT EXISTS product_templates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  fields TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 1,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS work_state (
  id INTEGER PRIMARY KEY CHECK (id=1),
  payload TEXT NOT NULL,
  client_at INTEGER NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS call_metric_settings (
  id INTEGER PRIMARY KEY CHECK (id=1),
  valid_results TEXT NOT NULL,
  revision INTEGER NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS call_metric_setting_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  valid_results TEXT NOT NULL,
  changed_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sales_visits (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  deal_id INTEGER NOT NULL REFERENCES deals(id),
  lead_id INTEGER NOT NULL REFERENCES leads(id),
  appointment_owner TEXT NOT NULL DEFAULT '',
  visit_owner TEXT NOT NULL DEFAULT '',
  scheduled_at TEXT NOT NULL DEFAULT '',
  visited_at TEXT NOT NULL DEFAULT '',
  result TEXT NOT NULL DEFAULT '未実施',
  memo TEXT NOT NULL DEFAULT '',
  next_action TEXT NOT NULL DEFAULT '',
  next_at TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS sales_visit_edit_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  visit_id INTEGER NOT NULL,
  old_revision INTEGER NOT NULL,
  old_payload TEXT NOT NULL,
  changed_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_sales_visit_edit_history_visit ON sales_visit_edit_history(visit_id, id DESC);
CREATE INDEX IF NOT EXISTS idx_sales_visits_lead ON sales_visits(lead_id, id DESC);
CREATE INDEX IF NOT EXISTS idx_sales_visits_deal ON sales_visits(deal_id, visited_at DESC);
CREATE INDEX IF NOT EXISTS idx_sales_visits_visited ON sales_visits(visited_at, result)
)SQL";

// A single statement with no ';', creating a table that holds at most one row.
constexpr std::string_view kV086Schema = R"SQL(
CREATE TABLE IF NOT EXISTS call_checkpoints (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL
)
)SQL";

// columns are added to leads in the listed order. backupSuffix names the safety backup file, and
// backupFailure prefixes the error when that backup cannot be written.
struct ColumnUpgrade {
  std::vector<const char*> columns;
  const char* backupSuffix;
  const char* backupFailure;
};

Result<std::set<std::string>> columnNames(NativeConn& db, const std::string& table) {
  Result<Rows> rows = db.Query("PRAGMA table_info(" + table + ")");
  if (!rows.ok()) return rows.error();
  std::set<std::string> names;
  for (const Row& r : rows.value()) names.insert(dbtext(r, 1));
  return names;
}

// Adds the missing columns of one upgrade to `leads`, with a full copy of the
// database on disk first. Without the copy nothing is altered. Each ALTER stands
// alone: a half-finished upgrade is completed (and backed up again) next start.
Status runColumnUpgrade(Store& store, const ColumnUpgrade& upgrade) {
  Result<std::set<std::string>> existing = columnNames(store.db, "leads");
  if (!existing.ok()) return existing.error();
  std::vector<const char*> missing;
  for (const char* c : upgrade.columns) {
    // For example, a database that already has representative_name but not representative_mobile
    // yields one missing column, one backup and one ALTER.
    if (!existing.value().count(c)) missing.push_back(c);
  }
  // A fresh database gets every lead column from the base script, so each upgrade stops here and
  // writes no backup.
  if (missing.empty()) return OkStatus();
  Result<std::string> backup = writeBackupLocked(store, backupFileName(upgrade.backupSuffix));
  if (!backup.ok()) return backup.error().prefixed(upgrade.backupFailure);
  for (const char* c : missing) {
    std::string sql =
        std::string("ALTER TABLE leads ADD COLUMN ") + c + " TEXT NOT NULL DEFAULT ''";
    Result<int64_t> altered = store.db.Exec(sql);
    if (!altered.ok()) return altered.error();
  }
  return OkStatus();
}

}  // namespace

// The default talk-script steps, ids 0 to 4.
const char* const kDefaultScripts[kScriptSlots] = {
    "お世話になっております。〇〇株式会社の△△と申します。\nご担当者様はいらっしゃいますでしょうか"
    "。",
    "ご担当者様、お時間を少々いただいてもよろしいでしょうか。\n本日は弊社のサービスについて簡単にご"
    "案内したく、お電話いたしました。",
    "御社で現在お困りのことや、今後改善したい点があればお伺いできますでしょうか。\n※商材や業種に合"
    "わせて調整してください。",
    "詳細をご説明するお時間を15分ほどいただけませんでしょうか。\nご都合のよい曜日・時間帯はあります"
    "か。",
    "承知いたしました。改めてご連絡する場合、何時頃がご都合よろしいでしょうか。",
};

// Splits the script on each ';', trims each piece and runs the non-empty ones in order, stopping
// at the first error. For "A;B" the pieces are A and B; a trailing ';' or blank lines give empty
// pieces, which are skipped.
Status runSchemaScript(NativeConn& db, std::string_view script) {
  size_t start = 0;
  while (start <= script.size()) {
    size_t end = script.find(';', start);
    if (end == std::string_view::npos) end = script.size();
    std::string piece = trimSpace(script.substr(start, end - start));
    if (!piece.empty()) {
      Result<int64_t> r = db.Exec(piece);
      if (!r.ok()) return r.error();
    }
    // After the last piece, end equals the size, so start becomes size + 1 and the loop ends. With
    // a trailing ';', one extra empty piece is read first.
    start = end + 1;
  }
  return OkStatus();
}

Status InitV094(Store& store) {
  return runColumnUpgrade(store, {{"representative_name", "representative_mobile"},
                                  "_before_v094",
                                  "CSV拡張前の安全バックアップが作成できません: "});
}

Status InitV095(Store& store) {
  return runColumnUpgrade(store, {{"email", "fax", "website"},
                                  "_before_v095",
                                  "連絡先項目の移行前バックアップを作成できません: "});
}

Status InitV096(Store& store) {
  Status st = runColumnUpgrade(store, {{"corporate_number", "list_source", "list_acquired_on"},
                                       "_before_v096",
                                       "新規企業属性への移行前バックアップを作成できません: "});
  if (!st.ok()) return st;
  // The index needs corporate_number to exist, so it follows the upgrade. IF NOT EXISTS lets it
  // run on every start.
  Result<int64_t> r = store.db.Exec(
      "CREATE INDEX IF NOT EXISTS idx_leads_corporate_number ON leads(corporate_number)");
  if (!r.ok()) return r.error();
  return OkStatus();
}

namespace {

// Unlike the lead upgrades, this ALTER writes no backup first; DEFAULT 1 gives every existing
// visit revision 1.
Status initV084Locked(Store& store) {
  Status st = runSchemaScript(store.db, kV084Schema);
  if (!st.ok()) return st;
  Result<std::set<std::string>> cols = columnNames(store.db, "sales_visits");
  if (!cols.ok()) return cols.error();
  if (cols.value().count("revision")) return OkStatus();
  Result<int64_t> r =
      store.db.Exec("ALTER TABLE sales_visits ADD COLUMN revision INTEGER NOT NULL DEFAULT 1");
  if (!r.ok()) return r.error();
  return OkStatus();
}

Status initV086Locked(Store& store) {
  return runSchemaScript(store.db, kV086Schema);
}

}  // namespace

// These locking wrappers are not used by bringSchemaUpToDate, which calls the Locked forms
// directly and takes no lock itself.
Status InitV084(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  return initV084Locked(store);
}

Status InitV086(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  return initV086Locked(store);
}

Status InitV03(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  Status st = runSchemaScript(store.db, kV03Schema);
  if (!st.ok()) return st;
  // INSERT OR IGNORE keeps any script body already stored under ids 0 to 4, so only missing steps
  // get their default text.
  for (int id = 0; id < 5; ++id) {
    Result<int64_t> r = store.db.Exec("INSERT OR IGNORE INTO scripts(id,body) VALUES (?,?)",
                                      {id, kDefaultScripts[id]});
    if (!r.ok()) return r.error();
  }
  return OkStatus();
}

Status bringSchemaUpToDate(Store& store) {
  // The unary + turns the lambda into a plain function pointer, so every entry has type
  // Status(*)(Store&) and the braced list can be deduced. The lead-column upgrades run before the
  // V084 and V086 scripts.
  for (auto step : {+[](Store& s) { return runSchemaScript(s.db, kBaseSchema); }, &InitV094,
                    &InitV095, &InitV096, &initV084Locked, &initV086Locked}) {
    // The first failing step ends the run, and the later steps are not attempted.
    Status st = step(store);
    if (!st.ok()) return st;
  }
  return OkStatus();
}
