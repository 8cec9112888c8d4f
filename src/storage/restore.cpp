/*
 * Carries out RestoreBackup. It checks the chosen name and file, then, under the Store mutex,
 * copies the backup into a fresh staging folder, attaches that copy as the schema restore_data and
 * checks it. Only then is a before-restore backup written and replaceData run. In one transaction,
 * replaceData deletes every data table, copies the backup's rows back according to which tables
 * and lead columns the backup has, verifies the leads, refills the DNC index and the lead search
 * index, counts the restored rows and commits. The staging folder, the attachment and the
 * transaction each undo themselves when their owner goes out of scope.
 */
#include "storage/restore.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "calling/dnc_index.h"
#include "platform/files.h"
#include "platform/permissions.h"
#include "storage/attached_database.h"
#include "storage/backup_files.h"
#include "storage/private_copy.h"
#include "storage/search_index.h"
#include "storage/table_copies.h"

namespace fs = std::filesystem;

namespace {

// Prefix for errors raised while reading the backup's lead columns, building the statements or
// running them.
constexpr const char* kAborted = "復元処理は中止され、元の状態を維持しました: ";

// Checked in this order; the first one missing is named in the refusal.
const char* const kRequiredTables[] = {"leads", "calls", "deals", "scripts", "schedule_changes"};

// Every data table, dependent rows before the rows they refer to.
const char* const kClearOrder[] = {"lead_card_images",
                                   "lead_import_reviews",
                                   "lead_import_sources",
                                   "sales_visit_edit_history",
                                   "lead_field_changes",
                                   "sales_visits",
                                   "call_checkpoints",
                                   "work_state",
                                   "product_templates",
                                   "call_metric_setting_history",
                                   "call_metric_settings",
                                   "lead_research",
                                   "calls",
                                   "deals",
                                   "schedule_changes",
                                   "scripts",
                                   "leads"};

// The tables every backup has, with the columns every release wrote.
const TableCopy kRequiredCopies[] = {kLeadsCopy, kCallsCopy, kDealsCopy, kScheduleChangesCopy,
                                     kScriptsCopy};

// Lead columns added by later releases; a backup may lack any of them.
const char* const kLaterLeadColumns[] = {
    "representative_name", "representative_mobile", "email",           "fax", "website",
    "corporate_number",    "list_source",           "list_acquired_on"};

// Tables a backup of an earlier release may lack; those stay empty.
const TableCopy kOptionalCopies[] = {
    {"lead_field_changes", "id, lead_id, field_name, old_value, new_value, origin, changed_at"},
    {"lead_card_images", "id, lead_id, image_sha256, image_b64, mime, original_name, added_at"},
    {"lead_import_sources", "id, lead_id, source_name, acquired_on, imported_at"},
    {"lead_import_reviews",
     "id, lead_id, field_name, existing_value, incoming_value, source_name, reason, created_at, "
     "reviewed_at"},
    {"lead_research", "lead_id, revision, updated_at, payload"},
    {"product_templates", "id, name, fields, revision, updated_at"},
    {"work_state", "id, payload, client_at, updated_at"},
    {"call_checkpoints", "id, payload, updated_at"},
    {"call_metric_settings", "id, valid_results, revision, updated_at"},
    {"call_metric_setting_history", "id, valid_results, changed_at"},
    {"sales_visits",
     "id, deal_id, lead_id, appointment_owner, visit_owner, scheduled_at, visited_at, result, "
     "memo, next_action, next_at, created_at, updated_at"},
    {"sales_visit_edit_history", "id, visit_id, old_revision, old_payload, changed_at"},
};

// The 22 lead columns compared after the copy.
const char* const kComparedLeadColumns[] = {"id",
                                            "name",
                                            "trade_name",
                                            "phone",
                                            "industry",
                                            "address",
                                            "city",
                                            "contact_name",
                                            "status",
                                            "memo",
                                            "callback_at",
                                            "appointment_at",
                                            "do_not_call",
                                            "import_key",
                                            "representative_name",
                                            "representative_mobile",
                                            "email",
                                            "fax",
                                            "website",
                                            "corporate_number",
                                            "list_source",
                                            "list_acquired_on"};

// Builds error text that names the operation and the path, for example "lstat <path>: <cause>".
std::string osError(const std::string& op, const std::string& path, const Error& cause) {
  return op + " " + path + ": " + cause.message();
}

// The backup's size; it must be a regular, non-empty file (links are not followed).
Result<int64_t> checkBackupFile(const fs::path& path) {
  // The false argument asks about the link itself, so a symbolic link does not count as a regular
  // file and is refused below.
  Result<FileInfo> info = fileInfo(path, false);
  if (!info.ok()) {
    return Error("バックアップが見つかりません: " + osError("lstat", path.string(), info.error()));
  }
  // Directories, links and zero-byte files all fail here. The size is returned so the copy can
  // later be checked against it.
  if (!info.value().isRegular || info.value().size <= 0) {
    return Error("通常のバックアップファイルを選択してください");
  }
  return info.value().size;
}

// restore-stage-XXXXXX in the data folder, removed with its contents when destroyed.
class StagingFolder {
 public:
  // A failed mkdtemp is reported with the pattern path, because no folder name was ever chosen.
  static Result<std::unique_ptr<StagingFolder>> create(const fs::path& dataDir) {
    Result<fs::path> made = makeUniquePrivateDir(dataDir, "restore-stage-");
    if (!made.ok()) {
      std::string pattern = (dataDir / "restore-stage-XXXXXX").string();
      return Error("復元作業フォルダを作成できません: " +
                   osError("mkdtemp", pattern, made.error()));
    }
    return std::unique_ptr<StagingFolder>(new StagingFolder(made.value()));
  }
  // The error_code overload keeps a failed removal silent, so the destructor never throws.
  ~StagingFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit StagingFolder(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

// Name under which the working copy is attached. Several SQL texts below spell restore_data
// literally, so both must stay equal.
constexpr const char* kBackupSchema = "restore_data";

// Copies the backup into the staging folder, byte for byte, `size` bytes.
Status makeWorkingCopy(const fs::path& backup, const fs::path& copy, int64_t size) {
  PrivateCopy made = copyToNewPrivateFile(backup, copy);
  if (!made.openError.empty()) return Error("バックアップを開けません: " + made.openError);
  if (!made.createError.empty()) {
    return Error("復元作業ファイルを作成できません: " + made.createError);
  }
  // made.ok() covers copy and close errors. The size test also refuses a backup that changed
  // length between the lstat and the copy, for example 4096 bytes checked but 2048 copied. Either
  // error text may be empty in the message.
  if (!made.ok() || made.copied != size) {
    return Error("バックアップの作業コピーが不完全です: " + made.copyError + ", " +
                 made.closeError);
  }
  return OkStatus();
}

Result<std::vector<std::string>> backupLeadColumns(NativeConn& db) {
  // table_info gives one row per column, with the column name in column 1.
  Result<Rows> rows = db.Query("PRAGMA restore_data.table_info(leads)");
  if (!rows.ok()) return rows.error();
  std::vector<std::string> names;
  for (const Row& r : rows.value()) names.push_back(dbtext(r, 1));
  return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The backup must be a sound database with the tables every release wrote.
Status checkBackupContents(Store& store, AttachedDatabase& backup) {
  // Integrity is checked before any table lookup. Tables are then checked in kRequiredTables
  // order, and the first missing one is named.
  if (!backup.passesIntegrityCheck()) {
    return Error("バックアップの整合性を確認できません。復元を中止しました");
  }
  for (const char* table : kRequiredTables) {
    Result<bool> has = store.hasTable(kBackupSchema, table);
    if (!has.ok()) return has.error();
    if (!has.value()) return Error(std::string("必要なテーブルがありません: ") + table);
  }
  return OkStatus();
}

// Every statement of the replacement, in order. Only fixed table and column names
// go into the SQL; the backup decides which of them apply.
Result<std::vector<std::string>> restoreStatements(Store& store,
                                                   const std::vector<std::string>& leadColumns) {
  // Statements run in this order: deletes, with dependent rows first so foreign keys never see an
  // orphan; the required copies, parents first; the later lead columns; then the optional tables.
  std::vector<std::string> sql;
  for (const char* table : kClearOrder) sql.push_back(std::string("DELETE FROM main.") + table);
  for (const TableCopy& copy : kRequiredCopies) sql.push_back(copyStatement(copy, kBackupSchema));
  // Later lead columns that the backup has are filled by a correlated UPDATE matched on id.
  // Columns it lacks keep the schema default of ''.
  for (const char* column : kLaterLeadColumns) {
    if (!contains(leadColumns, column)) continue;
    sql.push_back(std::string("UPDATE main.leads SET ") + column + " = (SELECT b." + column +
                  " FROM restore_data.leads b WHERE b.id = main.leads.id)");
  }
  for (const TableCopy& copy : kOptionalCopies) {
    // A table the backup lacks is skipped, and it stays empty because its rows were deleted above.
    Result<bool> has = store.hasTable(kBackupSchema, copy.table);
    if (!has.ok()) return has.error();
    if (!has.value()) continue;
    std::string extra;
    // revision is copied only when the backup's sales_visits has that column; otherwise restored
    // visits take the schema default of 1.
    if (std::string(copy.table) == "sales_visits") {
      Result<int64_t> revision = store.scalar(
          "SELECT count(*) FROM pragma_table_info('sales_visits', 'restore_data') "
          "WHERE name = 'revision'");
      if (!revision.ok()) return revision.error();
      if (revision.value() > 0) extra = ", revision";
    }
    sql.push_back(copyStatement(copy, kBackupSchema, extra));
  }
  return sql;
}

// The restored leads must be exactly the backup's: same count, same ids, and no
// difference in any column the backup has.
Status verifyRestoredLeads(Store& store, const std::vector<std::string>& leadColumns) {
  // Three checks run in order: the row counts match, every backup id is present, and no compared
  // column differs. The first failure ends verification.
  Result<int64_t> expected = store.scalar("SELECT count(*) FROM restore_data.leads");
  if (!expected.ok()) return expected.error().prefixed("復元元企業数の確認に失敗: ");
  int64_t want = expected.value();
  Result<int64_t> current = store.scalar("SELECT count(*) FROM main.leads");
  if (!current.ok() || current.value() != want) {
    return Error("復元企業数の不一致: " + std::to_string(current.ok() ? current.value() : 0) +
                 " / " + std::to_string(want) + ": " +
                 (current.ok() ? "" : current.error().message()));
  }
  std::vector<std::string> compared;
  for (const char* column : kComparedLeadColumns) {
    if (contains(leadColumns, column)) compared.push_back(column);
  }
  // compared is empty only when the backup's leads table has none of the compared columns, and
  // then the checks below would prove nothing.
  if (compared.empty()) return Error("復元データの列が確認できません");
  const std::string joined = "FROM main.leads m JOIN restore_data.leads b ON b.id = m.id";
  // id is the primary key on both sides, so the join yields at most one row per lead; a count
  // equal to want therefore means every backup id is present.
  Result<int64_t> matched = store.scalar("SELECT count(*) " + joined);
  if (!matched.ok() || matched.value() != want) {
    return Error("復元企業IDの不一致: " + std::to_string(matched.ok() ? matched.value() : 0) +
                 " / " + std::to_string(want) + ": " +
                 (matched.ok() ? "" : matched.error().message()));
  }
  std::string differs;
  for (const std::string& column : compared) {
    // IS NOT treats two NULLs as equal and a NULL against a value as different. With the 14
    // columns every backup has, the condition reads "m.id IS NOT b.id OR m.name IS NOT b.name OR
    // ...".
    differs += (differs.empty() ? "" : " OR ") + ("m." + column + " IS NOT b." + column);
  }
  Result<int64_t> changed = store.scalar("SELECT count(*) " + joined + " WHERE " + differs);
  // Any differing lead fails the restore; returning here leaves the transaction uncommitted.
  if (!changed.ok() || changed.value() != 0) {
    return Error("復元企業情報がバックアップと一致しません (" +
                 std::to_string(changed.ok() ? changed.value() : 0) + "件): " +
                 (changed.ok() ? "" : changed.error().message()) + "。復元を取り消しました");
  }
  return OkStatus();
}

// Counts the five required tables as they stand inside the transaction after the copy; a failed
// count fails the restore.
Result<RestoreResult> countRestored(Store& store, std::string safetyBackup) {
  RestoreResult result;
  result.safety_backup = std::move(safetyBackup);
  struct Count {
    const char* table;
    int64_t* into;
  };
  const Count counts[] = {{"leads", &result.leads},
                          {"calls", &result.calls},
                          {"deals", &result.deals},
                          {"schedule_changes", &result.schedule_changes},
                          {"scripts", &result.scripts}};
  for (const Count& c : counts) {
    Result<int64_t> n = store.scalar(std::string("SELECT count(*) FROM main.") + c.table);
    if (!n.ok()) return n.error();
    *c.into = n.value();
  }
  return result;
}

// Replaces the data inside one transaction; the caller holds the mutex and the
// attachment. Anything short of COMMIT rolls back.
Result<RestoreResult> replaceData(Store& store, const std::string& safetyBackup) {
  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(store.db);
  if (!tx.ok()) return tx.error();
  Result<std::vector<std::string>> leadColumns = backupLeadColumns(store.db);
  if (!leadColumns.ok()) return leadColumns.error().prefixed(kAborted);
  Result<std::vector<std::string>> statements = restoreStatements(store, leadColumns.value());
  if (!statements.ok()) return statements.error().prefixed(kAborted);
  for (const std::string& sql : statements.value()) {
    // Each statement runs on its own. The first failure stops the loop, and the rollback discards
    // the deletes already made.
    Result<int64_t> r = store.db.Exec(sql);
    if (!r.ok()) return r.error().prefixed(kAborted);
  }
  // Verification comes before the index refill and the search rebuild, so a mismatch skips that
  // work. Its errors carry their own wording and get no kAborted prefix.
  Status verified = verifyRestoredLeads(store, leadColumns.value());
  if (!verified.ok()) return verified.error();
  Status indexed = refillDNCIndexLocked(
      store.db,
      {"架電禁止索引の復元に失敗: ", "架電禁止番号の確認に失敗: ", "架電禁止番号の再登録に失敗: "});
  if (!indexed.ok()) return indexed.error();
  // Counts are taken inside the transaction, before commit.
  Result<RestoreResult> result = countRestored(store, safetyBackup);
  if (!result.ok()) return result.error();
  if (Status s = rebuildLeadSearchLocked(store); !s.ok()) return s.error();
  // Only this call makes the replacement lasting. A failed commit is returned and leaves the
  // transaction uncommitted.
  Status committed = tx.value()->commit();
  if (!committed.ok()) return committed.error();
  return result;
}

}  // namespace

Result<RestoreResult> RestoreBackup(Store& store, const std::string& name) {
  // The name is validated before it is joined to the backup folder, and the file is checked before
  // the mutex is taken.
  if (!validBackupFilename(name)) return Error("バックアップファイル名が不正です");
  fs::path backup = store.backupDir() / name;
  Result<int64_t> size = checkBackupFile(backup);
  if (!size.ok()) return size.error();

  // Destroyed in reverse: the transaction ends inside replaceData, then the copy is
  // detached, the staging folder removed and the mutex released.
  std::lock_guard<std::mutex> lock(store.mu);
  Result<std::unique_ptr<StagingFolder>> staging = StagingFolder::create(store.dir);
  if (!staging.ok()) return staging.error();
  // The working file can have a fixed name because the folder holding it is new and unique.
  fs::path copy = staging.value()->path() / "source.sqlite3";
  Status copied = makeWorkingCopy(backup, copy, size.value());
  if (!copied.ok()) return copied.error();
  Result<std::unique_ptr<AttachedDatabase>> attached =
      AttachedDatabase::attach(store.db, copy.string(), kBackupSchema);
  if (!attached.ok()) return attached.error().prefixed("バックアップの作業コピーを開けません: ");

  // The checks run on the attached copy, so a damaged backup is refused before the safety backup
  // is written.
  Status sound = checkBackupContents(store, *attached.value());
  if (!sound.ok()) return sound.error();
  // The safety backup is written after the checks pass and before any data is deleted; its path is
  // carried into the result.
  Result<std::string> safety = writeBackupLocked(store, backupFileName("_before_restore"));
  if (!safety.ok()) return safety.error().prefixed("復元前の安全バックアップを作成できません: ");
  return replaceData(store, safety.value());
}
