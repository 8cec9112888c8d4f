/*
 * Finds the practice-list sample leads by checking name, phone and address together, and deletes
 * either them or every lead. freeClearPreviewLocked scans all leads once in id order and feeds
 * both the preview and ClearFreeLeads, which rescans under the mutex and compares the counts with
 * those the caller confirmed. A safety backup is written before the transaction begins. Inside the
 * transaction the target ids go into a temporary table, dependents are deleted before leads, saved
 * state is emptied, the do-not-call index is refilled, the remaining count is checked and search
 * is rebuilt, all before commit. Every failure returns before the commit.
 */
#include "storage/mondrel_clear.h"

#include <charconv>
#include <cstdio>

#include "calling/dnc_index.h"
#include "storage/backup_files.h"
#include "storage/search_index.h"

namespace {

constexpr std::string_view kSamplePrefix = "【架空】営業練習企業";
constexpr std::string_view kOpenParen = "（";
constexpr std::string_view kCloseParen = "）";
constexpr int kSampleCount = 100;

// The number n of a sample name, or 0 when the name does not follow the pattern.
int sampleNumber(std::string_view name) {
  // Example: the prefix followed by "042（x）" passes every check and gives 42.
  if (!name.starts_with(kSamplePrefix)) return 0;
  std::string_view rest = name.substr(kSamplePrefix.size());
  // Fewer than three bytes after the prefix can't hold the number.
  if (rest.size() < 3) return 0;
  int n = 0;
  // Exactly three ASCII digits; "7" or full-width digits give 0.
  for (char c : rest.substr(0, 3)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  rest.remove_prefix(3);
  // The strict "<=" demands at least one byte between the parentheses, so "（）" gives 0.
  if (rest.size() <= kOpenParen.size() + kCloseParen.size() || !rest.starts_with(kOpenParen) ||
      !rest.ends_with(kCloseParen)) {
    return 0;
  }
  std::string_view inner =
      rest.substr(kOpenParen.size(), rest.size() - kOpenParen.size() - kCloseParen.size());
  // A close parenthesis inside, as in "（a）b）", gives 0.
  if (inner.find(kCloseParen) != std::string_view::npos) return 0;
  // 000 and 101 to 999 give 0, which also means "not a sample".
  return n >= 1 && n <= kSampleCount ? n : 0;
}

std::string samplePhone(int n) {
  char buf[32];
  // n = 7 gives "000-0000-0007".
  std::snprintf(buf, sizeof buf, "000-0000-%04d", n);
  return buf;
}

std::string sampleAddress(int n) {
  char buf[96];
  // Ten houses per block: n = 1 gives block 1 house 1, n = 10 gives block 1 house 10, n = 11 gives
  // block 2 house 1, and n = 100 gives block 10 house 10.
  std::snprintf(buf, sizeof buf, "架空県テスト市サンプル町%d丁目%d番地", (n - 1) / 10 + 1,
                (n - 1) % 10 + 1);
  return buf;
}

int64_t parseID(std::string_view text) {
  int64_t id = 0;
  // The parse result is ignored, so text that isn't a number leaves 0.
  std::from_chars(text.data(), text.data() + text.size(), id);
  return id;
}

// Everything that hangs on a lead, dependents before what they refer to. The
// targets sit in a temporary table rather than in bound parameters, so any
// number of leads goes in one statement each; card images go with their leads
// by the schema's cascade.
constexpr const char* kTargetIDs = "(SELECT id FROM temp.free_clear_targets)";
const char* const kLeadDependents[] = {"sales_visits",
                                       "calls",
                                       "deals",
                                       "schedule_changes",
                                       "lead_import_reviews",
                                       "lead_import_sources",
                                       "lead_field_changes",
                                       "lead_research"};

std::vector<std::string> deleteStatements() {
  std::vector<std::string> sql;
  // Edit history refers to visits, not leads, so it must go before sales_visits, while the visit
  // ids can still be found.
  sql.push_back(std::string("DELETE FROM sales_visit_edit_history WHERE visit_id IN "
                            "(SELECT id FROM sales_visits WHERE lead_id IN ") +
                kTargetIDs + ")");
  for (const char* table : kLeadDependents) {
    sql.push_back(std::string("DELETE FROM ") + table + " WHERE lead_id IN " + kTargetIDs);
  }
  // Leads go after every table that refers to them.
  sql.push_back(std::string("DELETE FROM leads WHERE id IN ") + kTargetIDs);
  // Dropped so a later clear on the same connection can create the table again; the CREATE uses no
  // IF NOT EXISTS.
  sql.push_back("DROP TABLE temp.free_clear_targets");
  return sql;
}

// Deletes the targets and what hangs on them; the caller holds the mutex and the
// transaction, which also takes back the temporary table on a failure.
Status deleteTargetsLocked(NativeConn& db, const std::vector<int64_t>& ids) {
  Result<int64_t> made = db.Exec("CREATE TEMP TABLE free_clear_targets (id INTEGER PRIMARY KEY)");
  if (!made.ok()) return made.error();
  {
    // bind resets the statement first, so one prepared insert serves every id; the block finalizes
    // it before the deletes and the DROP run.
    Result<Statement> insert = db.prepare("INSERT INTO temp.free_clear_targets (id) VALUES (?)");
    if (!insert.ok()) return insert.error();
    for (int64_t id : ids) {
      Status bound = insert.value().bind({static_cast<long long>(id)});
      if (!bound.ok()) return bound;
      Result<bool> stepped = insert.value().step();
      if (!stepped.ok()) return stepped.error();
    }
  }
  for (const std::string& sql : deleteStatements()) {
    Result<int64_t> r = db.Exec(sql);
    if (!r.ok()) return r.error();
  }
  return OkStatus();
}

// The safety backup, written before anything is deleted.
Result<std::string> writeSafetyBackupLocked(Store& store) {
  // The backup folder is made before the file is written; failure stops the clear before any
  // deletion.
  Status folder = makePrivateDirs(store.backupDir());
  if (!folder.ok()) return folder.error().prefixed("安全バックアップの保存先を作成できません: ");
  // The bare name is returned so the result can report which file holds the data.
  std::string name = backupFileName("_before_free_clear");
  Result<std::string> written = writeBackupLocked(store, name);
  if (!written.ok()) {
    return written.error().prefixed("安全バックアップを作成できないため削除を中止しました: ");
  }
  return name;
}

// Steps after the deletion, inside its transaction: the saved working position and
// the unfinished write-up may point at deleted leads, and the do-not-call index
// must follow the leads that are left.
Status resetLeadStateLocked(NativeConn& db) {
  // Both tables are emptied whole, not only the rows that point at deleted leads.
  for (const char* sql : {"DELETE FROM call_checkpoints", "DELETE FROM work_state"}) {
    Result<int64_t> r = db.Exec(sql);
    if (!r.ok()) return r.error();
  }
  return refillDNCIndexLocked(db);
}

}  // namespace

// All three must match the same n: company 42's name with company 43's phone is not a sample.
bool isBundledMondrelSample(std::string_view name, std::string_view phone,
                            std::string_view address) {
  int n = sampleNumber(name);
  return n != 0 && phone == samplePhone(n) && address == sampleAddress(n);
}

Result<FreeClearTargets> freeClearPreviewLocked(Store& store) {
  Result<Statement> scan =
      store.db.prepare("SELECT id, name, phone, address FROM leads ORDER BY id");
  if (!scan.ok()) return scan.error();
  FreeClearTargets targets;
  while (true) {
    Result<bool> stepped = scan.value().step();
    if (!stepped.ok()) return stepped.error();
    if (!stepped.value()) break;
    Statement& row = scan.value();
    // The id is read as text and parsed.
    int64_t id = parseID(row.text(0));
    targets.all.push_back(id);
    // sample is a subset of all, and both stay ascending because of the ORDER BY.
    if (isBundledMondrelSample(row.text(1), row.text(2), row.text(3))) targets.sample.push_back(id);
  }
  targets.counts.total = static_cast<int64_t>(targets.all.size());
  targets.counts.sample = static_cast<int64_t>(targets.sample.size());
  return targets;
}

Result<FreeClearPreview> GetFreeClearPreview(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  Result<FreeClearTargets> targets = freeClearPreviewLocked(store);
  if (!targets.ok()) return targets.error();
  return targets.value().counts;
}

Result<FreeClearResult> ClearFreeLeads(Store& store, const std::string& mode,
                                       const FreeClearPreview& expected) {
  // The mode is checked before the mutex is taken.
  if (mode != "sample" && mode != "all") return Error("削除方法が不正です");
  std::lock_guard<std::mutex> lock(store.mu);
  // The rescan happens under the lock that is held through the deletion, so the counts compared
  // are the ones the deletion uses.
  Result<FreeClearTargets> fresh = freeClearPreviewLocked(store);
  if (!fresh.ok()) return fresh.error();
  const FreeClearPreview& now = fresh.value().counts;
  // Both counts must match in either mode: a confirmed total of 120 with 100 samples is refused
  // once a lead has been added and the total reads 121.
  if (expected.total != now.total || expected.sample != now.sample) {
    return Error("件数が変わっています。もう一度削除対象を確認してください");
  }
  const std::vector<int64_t>& targets = mode == "all" ? fresh.value().all : fresh.value().sample;
  // With nothing to delete, no backup is written.
  if (targets.empty()) return Error("削除対象がありません");
  // Written outside the transaction, so a failure here leaves every lead in place.
  Result<std::string> safety = writeSafetyBackupLocked(store);
  if (!safety.ok()) return safety.error();

  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(store.db);
  if (!tx.ok()) return tx.error();
  Status deleted = deleteTargetsLocked(store.db, targets);
  if (!deleted.ok()) return deleted.error().prefixed("削除に失敗したため全件取り消しました: ");
  Status reset = resetLeadStateLocked(store.db);
  if (!reset.ok()) return reset.error();
  Result<int64_t> remaining = store.scalar("SELECT count(*) FROM leads");
  if (!remaining.ok()) return remaining.error();
  const int64_t removed = static_cast<int64_t>(targets.size());
  // Example: a total of 120 with 100 samples removed must leave 20; any other count returns before
  // the commit.
  if (remaining.value() != now.total - removed) {
    return Error("削除件数が一致しないため処理を取り消しました");
  }
  // The search index is rebuilt inside the same transaction, so it matches the leads that are
  // committed.
  if (Status search = rebuildLeadSearchLocked(store); !search.ok()) return search.error();
  Status committed = tx.value()->commit();
  if (!committed.ok()) return committed.error();
  return FreeClearResult{removed, remaining.value(), safety.value()};
}
