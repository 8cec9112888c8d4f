/*
 * Copies data from three earlier formats into an empty store: the first prototype's JSON lines, a
 * release 0.2 database file, and the newest release 0.3 backup. Each migration takes store.mu,
 * refuses when its target tables already hold rows, and does its writes in one transaction. It
 * ends with commitWithIndex, which refills the do-not-call index and rebuilds the lead search
 * index before committing. JSON lines go record by record through PrototypeCopy, which maps old
 * lead ids to new ones so calls find their leads. The SQLite sources are attached under a fixed
 * schema name and copied table by table with copyStatement. Any error returns before the commit.
 */
#include "storage/legacy_migration.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "calling/dnc_index.h"
#include "calling/lead_records.h"
#include "http/json_fields.h"
#include "platform/files.h"
#include "storage/attached_database.h"
#include "storage/private_copy.h"
#include "storage/search_index.h"
#include "storage/statement_cache.h"
#include "storage/table_copies.h"
#include "util/percent.h"
#include "util/text.h"
#include "util/token.h"

namespace fs = std::filesystem;

namespace {

// clang-format off
constexpr const char* kPrototypeNotEmpty = "v0.3に登録済みデータがあります。混在による履歴紐付け誤りを防ぐため、空のデータベースだけ移行できます";
constexpr const char* kNoV03Backup = "v0.3のバックアップがありません。v0.3で「バックアップを作成」を押してから、v0.3を終了してください";
// clang-format on

std::string osError(const std::string& op, const fs::path& path, const std::string& cause) {
  // Joins the operation, path and cause; e.g. "open /data/backups: No such file or directory".
  return op + " " + path.string() + ": " + cause;
}

// The copies refuse a database that holds data, so old and new histories never mix.
Status requireEmpty(Store& store, std::initializer_list<const char*> tables, const char* refusal) {
  // Counts only the main schema, so an attached source is never counted. A failed query is passed
  // on as its own error, and the first non-empty table answers `refusal`.
  for (const char* table : tables) {
    Result<int64_t> n = store.scalar(std::string("SELECT count(*) FROM main.") + table);
    if (!n.ok()) return n.error();
    if (n.value() != 0) return Error(refusal);
  }
  return OkStatus();
}

// --- The first prototype's JSON lines

// A text field of a record and its JSON key.
template <typename Record>
struct TextKey {
  const char* key;
  // A pointer to member, so one table of keys fills any Record through record.*member.
  std::string Record::*member;
};
const TextKey<Lead> kLeadTextKeys[] = {{"id", &Lead::id},
                                       {"name", &Lead::name},
                                       {"trade_name", &Lead::trade_name},
                                       {"phone", &Lead::phone},
                                       {"industry", &Lead::industry},
                                       {"address", &Lead::address},
                                       {"city", &Lead::city},
                                       {"contact_name", &Lead::contact_name},
                                       {"representative_name", &Lead::representative_name},
                                       {"representative_mobile", &Lead::representative_mobile},
                                       {"email", &Lead::email},
                                       {"fax", &Lead::fax},
                                       {"website", &Lead::website},
                                       {"corporate_number", &Lead::corporate_number},
                                       {"list_source", &Lead::list_source},
                                       {"list_acquired_on", &Lead::list_acquired_on},
                                       {"status", &Lead::status},
                                       {"memo", &Lead::memo},
                                       {"callback_at", &Lead::callback_at},
                                       {"appointment_at", &Lead::appointment_at},
                                       {"import_key", &Lead::import_key}};

const TextKey<Call> kCallTextKeys[] = {{"id", &Call::id},
                                       {"lead_id", &Call::lead_id},
                                       {"called_at", &Call::called_at},
                                       {"result", &Call::result},
                                       {"memo", &Call::memo},
                                       {"callback_at", &Call::callback_at},
                                       {"appointment_at", &Call::appointment_at},
                                       {"contact_name", &Call::contact_name},
                                       {"idempotency_key", &Call::idempotency_key}};

// One JSON line as a record; `more` reads the fields that are not text.
template <typename Record, size_t N>
Result<Record> decodeLine(std::string_view line, const TextKey<Record> (&keys)[N],
                          void (*more)(JSONFields&, Record&) = nullptr) {
  Result<JSON> value = decodeJSONText(line);
  if (!value.ok()) return value.error();
  Record record;
  JSONFields fields(value.value());
  // Every listed key is read through fields. Failures are not checked per key but once below,
  // through fields.status().
  for (const TextKey<Record>& k : keys) fields.text(k.key, record.*k.member);
  if (more) more(fields, record);
  if (!fields.status().ok()) return fields.status().error();
  return record;
}

Result<Lead> decodeLead(std::string_view line) {
  // Leads add the do_not_call flag after their text keys; calls have only text fields.
  return decodeLine<Lead>(line, kLeadTextKeys, [](JSONFields& fields, Lead& lead) {
    fields.boolean("do_not_call", lead.do_not_call);
  });
}

Result<Call> decodeCall(std::string_view line) {
  return decodeLine<Call>(line, kCallTextKeys);
}

// ON CONFLICT DO NOTHING makes a repeated call answer 0 changed rows, which call() uses to skip
// applying it to its lead again.
constexpr const char* kInsertCallSQL =
    "INSERT INTO calls(id, lead_id, called_at, result, memo, callback_at, appointment_at, "
    "contact_name, idempotency_key) VALUES (?,?,?,?,?,?,?,?,?) ON CONFLICT DO NOTHING";

// A call with this result also sets its lead's do_not_call through kApplyCallSQL.
constexpr const char* kDoNotCallResult = "架電禁止";

// What a recorded call does to its lead.
constexpr const char* kApplyCallSQL =
    "UPDATE leads SET status = ?1, memo = CASE WHEN ?2 = '' THEN memo ELSE ?2 END, "
    "callback_at = ?3, appointment_at = CASE WHEN ?4 = '' THEN appointment_at ELSE ?4 END, "
    "contact_name = ?5, do_not_call = CASE WHEN ?1 = ?7 THEN 1 ELSE do_not_call END "
    "WHERE id = ?6";

// Copies the prototype's lines inside the caller's transaction.
class PrototypeCopy {
 public:
  // Statements are prepared through the cache on the caller's connection, so the object must end
  // before the transaction does.
  explicit PrototypeCopy(NativeConn& db) : statements_(db) {}

  // Moving the id out keeps the old id only as the map key, and the id field is cleared before
  // insertion. A lead without a name is skipped without being counted, and its calls are later
  // dropped too.
  Status lead(std::string_view line) {
    Result<Lead> decoded = decodeLead(line);
    if (!decoded.ok()) return decoded.error();
    Lead lead = std::move(decoded.value());
    std::string oldID = std::move(lead.id);
    lead.id.clear();
    if (lead.name.empty()) return OkStatus();
    // A missing import_key is derived from name, phone and address. That is the same key the
    // lookup below uses.
    if (lead.import_key.empty()) lead.import_key = importKey(lead.name, lead.phone, lead.address);
    Result<int64_t> added = statements_.exec(kInsertLeadSQL, insertLeadParams(lead));
    if (!added.ok()) return added.error();
    (added.value() > 0 ? result_.inserted : result_.duplicate) += 1;
    // Looking the id up by import_key works in both cases, so a duplicate line maps its old id
    // onto the existing lead.
    Result<std::optional<Row>> found =
        statements_.queryRow("SELECT id FROM leads WHERE import_key = ?", {lead.import_key});
    if (!found.ok()) return found.error().prefixed("migration mapping: ");
    if (!found.value()) return Error("migration mapping: no rows in result set");
    // A later line with the same old id overwrites the mapping.
    newIDs_[oldID] = dbint(*found.value(), 0);
    return OkStatus();
  }

  Status call(std::string_view line) {
    Result<Call> decoded = decodeCall(line);
    if (!decoded.ok()) return decoded.error();
    Call& c = decoded.value();
    // Calls whose lead was not copied (unknown id or nameless lead) are dropped without error.
    auto lead = newIDs_.find(c.lead_id);
    if (lead == newIDs_.end()) return OkStatus();
    // A call without id and key gets a fresh id that serves as both, so calls of
    // that kind are never taken for duplicates of one another.
    if (c.id.empty()) c.id = newToken();
    if (c.idempotency_key.empty()) c.idempotency_key = c.id;
    Result<int64_t> added = statements_.exec(
        kInsertCallSQL, {c.id, lead->second, c.called_at, c.result, c.memo, c.callback_at,
                         c.appointment_at, c.contact_name, c.idempotency_key});
    if (!added.ok()) return added.error();
    // A duplicate call changes nothing on its lead, so replaying a file never applies a call
    // twice.
    if (added.value() == 0) return OkStatus();
    result_.calls += 1;
    // Sets status to the call's result. Keeps memo and appointment_at when the call's are empty,
    // and always overwrites callback_at and contact_name. Sets do_not_call to 1 only when the
    // result is kDoNotCallResult. Calls are applied in file order, so the last one decides the
    // lead's status.
    Result<int64_t> applied =
        statements_.exec(kApplyCallSQL, {c.result, c.memo, c.callback_at, c.appointment_at,
                                         c.contact_name, lead->second, kDoNotCallResult});
    if (!applied.ok()) return applied.error();
    return OkStatus();
  }

  const LegacyMigrationResult& result() const { return result_; }

 private:
  StatementCache statements_;
  // Counts inserted and duplicate leads, and inserted calls.
  LegacyMigrationResult result_;
  std::map<std::string, int64_t> newIDs_;  // old lead id -> id here
};

// The copies fill the do-not-call marks of whole lists; the index follows them in
// the same transaction, so a marked number is blocked before the next start. The
// search index is rebuilt after the commit.
Status commitWithIndex(Store& store, Transaction& tx) {
  // Both index steps run before tx.commit(), so a failure in either leaves the copy uncommitted.
  Status indexed = refillDNCIndexLocked(store.db);
  if (!indexed.ok()) return indexed;
  if (Status search = rebuildLeadSearchLocked(store); !search.ok()) return search;
  return tx.commit();
}

Result<int64_t> count(Store& store, const char* table) {
  // Every caller passes one of the code's own table names, which are concatenated into the SQL.
  return store.scalar(std::string("SELECT count(*) FROM main.") + table);
}

// --- Release 0.3 backups

constexpr const char* kV03BackupPrefix = "Velmora_Kestova_Lite_v03_";
// Smaller files are not considered as candidates.
constexpr int64_t kMinV03BackupBytes = 100;
constexpr const char* kNoV03Folder =
    "v0.3のバックアップフォルダを開けません。v0.3のデータ管理でバックアップを作成してください: ";

struct Candidate {
  fs::path path;
  std::string name;
  // Compared to pick the newest backup.
  std::chrono::system_clock::time_point modified;
};

// The newest qualifying backup (ties: the name that sorts last), or none.
Result<std::optional<Candidate>> newestV03Backup(const fs::path& backups) {
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  // A folder that cannot be opened is an error prefixed with kNoV03Folder, not an empty result.
  if (ec) {
    return Error(std::string(kNoV03Folder) + osError("open", backups, ec.message()));
  }
  std::optional<Candidate> best;
  for (const fs::directory_entry& entry : it) {
    std::string name = entry.path().filename().string();
    // Only names with the release 0.3 prefix and the .sqlite3 extension are considered.
    if (!name.starts_with(kV03BackupPrefix) || !name.ends_with(".sqlite3")) continue;
    Result<FileInfo> info = fileInfo(entry.path(), false);
    // Entries whose details fail, non-regular files and files under kMinV03BackupBytes are
    // skipped.
    if (!info.ok() || !info.value().isRegular || info.value().size < kMinV03BackupBytes) continue;
    Candidate c{entry.path(), name, info.value().modified};
    // The later modification time wins. At an equal time the name that sorts last wins, e.g.
    // "..._b.sqlite3" over "..._a.sqlite3".
    if (!best || c.modified > best->modified ||
        (c.modified == best->modified && c.name > best->name)) {
      best = std::move(c);
    }
  }
  return best;
}

// The working copy of the chosen backup in the data folder, removed when destroyed.
class WorkingFile {
 public:
  explicit WorkingFile(fs::path path) : path_(std::move(path)) {}
  // Removal errors are ignored. The destructor runs on every return path of the migration.
  ~WorkingFile() { (void)removeFile(path_); }
  WorkingFile(const WorkingFile&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Status copyBackup(const fs::path& backup, const WorkingFile& work) {
  // The stages are checked in the order open, create, copy, close, and the first non-empty error
  // picks the message.
  PrivateCopy made = copyToNewPrivateFile(backup, work.path());
  if (!made.openError.empty()) return Error("v0.3バックアップを読み込めません: " + made.openError);
  if (!made.createError.empty()) return Error("作業ファイルを作成できません: " + made.createError);
  if (!made.copyError.empty()) {
    return Error("バックアップを作業領域へコピーできません: " + made.copyError);
  }
  if (!made.closeError.empty()) return Error("作業ファイルを閉じられません: " + made.closeError);
  return OkStatus();
}

constexpr const char* kV03Schema = "previous_v03";

// Runs before the transaction begins. It checks SQLite's integrity first, then that every table
// the copy reads is present, so a damaged or partial backup is refused before anything is written.
Status checkV03Backup(Store& store, AttachedDatabase& backup) {
  if (!backup.passesIntegrityCheck()) {
    return Error("バックアップの整合性を確認できません。引継ぎを中止しました");
  }
  for (const TableCopy& copy :
       {kLeadsCopy, kCallsCopy, kDealsCopy, kScheduleChangesCopy, kScriptsCopy}) {
    Result<bool> has = store.hasTable(kV03Schema, copy.table);
    if (!has.ok()) return has.error();
    if (!has.value()) {
      return Error(std::string("バックアップに必要なテーブルがありません: ") + copy.table);
    }
  }
  return OkStatus();
}

Status copyV03Tables(Store& store) {
  // main.scripts is not among the tables requireEmpty checks. It is emptied right before its copy,
  // so the backup's scripts replace whatever is there.
  const std::string statements[] = {
      copyStatement(kLeadsCopy, kV03Schema),
      copyStatement(kCallsCopy, kV03Schema),
      copyStatement(kDealsCopy, kV03Schema),
      copyStatement(kScheduleChangesCopy, kV03Schema),
      "DELETE FROM main.scripts",
      copyStatement(kScriptsCopy, kV03Schema),
  };
  for (const std::string& sql : statements) {
    Result<int64_t> r = store.db.Exec(sql);
    // The first failing statement stops the copy, and the caller then returns without committing.
    if (!r.ok()) return r.error().prefixed("コピー中止（元データは無変更）: ");
  }
  return OkStatus();
}

// Runs inside the transaction after the copy, so the counts are the rows now in main, in tables
// that were empty or cleared before.
Result<V03MigrationResult> countV03Copy(Store& store, std::string sourceBackup) {
  V03MigrationResult result;
  result.source_backup = std::move(sourceBackup);
  const std::pair<const char*, int64_t*> counts[] = {{"leads", &result.leads},
                                                     {"calls", &result.calls},
                                                     {"deals", &result.deals},
                                                     {"schedule_changes", &result.schedule_changes},
                                                     {"scripts", &result.scripts}};
  for (const auto& [table, into] : counts) {
    Result<int64_t> n = count(store, table);
    if (!n.ok()) return n.error();
    *into = n.value();
  }
  return result;
}

}  // namespace

Status readLines(const fs::path& path, const std::function<Status(std::string_view)>& onLine) {
  std::error_code ec;
  // A missing file reads as no lines, so an absent calls.jsonl is not an error. Any other stat
  // failure falls through to the open below.
  if (fs::status(path, ec).type() == fs::file_type::not_found) return OkStatus();
  Result<File> file = File::open(path, File::Mode::ReadNoLinks);
  if (!file.ok()) return Error(osError("open", path, file.error().message()));
  const Error tooLong("1行が4 MiBを超えています: " + path.string());
  // Reads in 1 MiB chunks. A line may span chunks and is assembled in `line`.
  std::vector<char> buf(1 << 20);
  std::string line;
  auto finish = [&]() -> Status {
    // One trailing '\r' is dropped, so "a\r\n" and "a\n" both give "a". The length limit is
    // checked after that.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLineBytes) return tooLong;
    Status handled = onLine(line);
    line.clear();
    return handled;
  };
  while (true) {
    Result<size_t> n = file.value().read(buf.data(), buf.size());
    if (!n.ok()) return Error(osError("read", path, n.error().message()));
    if (n.value() == 0) break;
    std::string_view chunk(buf.data(), n.value());
    // Each '\n' in the chunk ends a line; e.g. chunk "x\ny" passes "x" and leaves "y" for the next
    // read or the end.
    for (size_t end; (end = chunk.find('\n')) != std::string_view::npos;
         chunk.remove_prefix(end + 1)) {
      line.append(chunk.substr(0, end));
      Status handled = finish();
      if (!handled.ok()) return handled;
    }
    line.append(chunk);
    // One byte more for a "\r" that may still come before the "\n".
    if (line.size() > kMaxLineBytes + 1) return tooLong;
  }
  // A last line without '\n' is still handed over. Nothing is passed after a final '\n'.
  return line.empty() ? OkStatus() : finish();
}

std::string sqliteReadOnlyFileURI(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  bool driveLetter = p.size() >= 2 && p[1] == ':' &&
                     ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  if (driveLetter) p = "/" + p;
  return "file://" + pathEscape(p) + "?mode=ro";
}

Result<LegacyMigrationResult> MigrateLegacy(Store& store, const fs::path& folder) {
  const fs::path leadsFile = folder / "leads.jsonl";
  // The source is checked before the mutex is taken, so a missing file fails without waiting on
  // the store.
  Result<FileInfo> info = fileInfo(leadsFile, true);
  if (!info.ok()) {
    return Error("旧試作品のデータが見つかりません: " +
                 osError("stat", leadsFile, info.error().message()));
  }
  std::lock_guard<std::mutex> lock(store.mu);
  // Only leads must be empty for this copy.
  Status empty = requireEmpty(store, {"leads"}, kPrototypeNotEmpty);
  if (!empty.ok()) return empty.error();
  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(store.db);
  if (!tx.ok()) return tx.error();
  LegacyMigrationResult result;
  {
    // The prepared statements end before the transaction does.
    PrototypeCopy copy(store.db);
    // Leads come first because call() finds each call's lead through the ids recorded while leads
    // were copied.
    Status leads = readLines(leadsFile, [&](std::string_view l) { return copy.lead(l); });
    if (!leads.ok()) return leads.error();
    Status calls =
        readLines(folder / "calls.jsonl", [&](std::string_view l) { return copy.call(l); });
    if (!calls.ok()) return calls.error();
    // The result is copied out while copy still exists.
    result = copy.result();
  }
  Status committed = commitWithIndex(store, *tx.value());
  if (!committed.ok()) return committed.error();
  return result;
}

Result<V02MigrationResult> MigrateV02(Store& store, const fs::path& folder) {
  const fs::path file = folder / "kestova.sqlite3";
  Result<FileInfo> info = fileInfo(file, true);
  if (!info.ok()) {
    return Error("旧v0.2のデータが見つかりません: " +
                 osError("stat", file, info.error().message()));
  }
  std::lock_guard<std::mutex> lock(store.mu);
  Status empty = requireEmpty(
      store, {"leads"}, "v0.3にデータがあります。誤った重複を防ぐため空の状態でのみコピーできます");
  if (!empty.ok()) return empty.error();
  constexpr const char* kSchema = "source_v02";
  // ATTACH comes before Transaction::begin because SQLite cannot attach inside a transaction.
  // Declared first, attached is destroyed after tx, so the DETACH follows the transaction's end.
  Result<std::unique_ptr<AttachedDatabase>> attached =
      AttachedDatabase::attach(store.db, sqliteReadOnlyFileURI(file.string()), kSchema);
  if (!attached.ok()) return attached.error();
  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(store.db);
  if (!tx.ok()) return tx.error();
  // Only leads and calls are copied from release 0.2.
  for (const TableCopy& copy : {kLeadsCopy, kCallsCopy}) {
    Result<int64_t> r = store.db.Exec(copyStatement(copy, kSchema));
    if (!r.ok()) return r.error();
  }
  // These are the totals in main after the copy, taken inside the transaction.
  Result<int64_t> leads = count(store, "leads");
  if (!leads.ok()) return leads.error();
  Result<int64_t> calls = count(store, "calls");
  if (!calls.ok()) return calls.error();
  Status committed = commitWithIndex(store, *tx.value());
  if (!committed.ok()) return committed.error();
  return V02MigrationResult{leads.value(), calls.value()};
}

Result<V03MigrationResult> MigrateV03LatestBackup(Store& store, const fs::path& folder) {
  // The backups subfolder of `folder` is searched. When there is no candidate, the answer is
  // kNoV03Backup.
  Result<std::optional<Candidate>> chosen = newestV03Backup(folder / "backups");
  if (!chosen.ok()) return chosen.error();
  if (!chosen.value()) {
    return Error(kNoV03Backup);
  }
  const Candidate& backup = *chosen.value();
  // Destroyed in reverse: the transaction ends, the copy is detached, the mutex
  // released, and then the working file removed.
  WorkingFile work(store.dir / ("v03-import-" + newToken().substr(0, 16) + ".sqlite3"));
  // The backup is copied to a fresh working file in the store folder before store.mu is taken, so
  // the copy does not hold up the store. Only the working copy is ever attached.
  Status copied = copyBackup(backup.path, work);
  if (!copied.ok()) return copied.error();

  std::lock_guard<std::mutex> lock(store.mu);
  // The four history tables must be empty. scripts is left out because copyV03Tables replaces it.
  Status empty =
      requireEmpty(store, {"leads", "calls", "deals", "schedule_changes"},
                   "v0.4に登録済みデータがあります。重複防止のため空のv0.4でのみコピーできます");
  if (!empty.ok()) return empty.error();
  Result<std::unique_ptr<AttachedDatabase>> attached =
      AttachedDatabase::attach(store.db, work.path().string(), kV03Schema);
  // The working copy is attached outside the transaction and checked before any write.
  if (!attached.ok()) return attached.error().prefixed("バックアップ作業ファイルを開けません: ");
  Status sound = checkV03Backup(store, *attached.value());
  if (!sound.ok()) return sound.error();

  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(store.db);
  if (!tx.ok()) return tx.error();
  Status tables = copyV03Tables(store);
  if (!tables.ok()) return tables.error();
  // source_backup records the chosen backup's file name, not the working copy's.
  Result<V03MigrationResult> result = countV03Copy(store, backup.name);
  if (!result.ok()) return result.error();
  Status committed = commitWithIndex(store, *tx.value());
  if (!committed.ok()) return committed.error();
  return result;
}
