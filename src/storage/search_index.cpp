#include "storage/search_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "platform/file_version.h"
#include "storage/schema.h"
#include "storage/search_text.h"
#include "storage/statement_cache.h"
#include "util/token.h"

namespace fs = std::filesystem;

namespace {

// Raised whenever the file's layout changes: an index of another layout is replaced.
constexpr int64_t kLayout = 1;
// Leads per batch of the background task: about a few tens of milliseconds under
// the mutex on a slow machine.
constexpr int64_t kBatchLeads = 1000;
// A short needle is answered from the trigrams that begin with it: up to
// kMaxOrTerms of them as one FTS5 query (whose OR visits every term for each
// match), up to kMaxUnionTerms by reading each term's leads and merging them here,
// and beyond that by scanning the index's texts.
constexpr size_t kMaxOrTerms = 48;
constexpr size_t kMaxUnionTerms = 20000;
// Consecutive failures after which the index is given up for this run.
constexpr int kMaxFailures = 2;
constexpr int64_t kMaxGeneration = std::numeric_limits<int32_t>::max();

// The trigram tokenizer indexes every character as it stands (the documents are
// lowered already); the texts live in lead_text, so the FTS table keeps only the
// index. deal_leads mirrors which lead each deal belongs to: the database has no
// index on deals.lead_id, so a lead's deals are found through this one.
constexpr std::string_view kIndexSchema = R"SQL(
CREATE TABLE IF NOT EXISTS search.search_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  layout INTEGER NOT NULL,
  generation INTEGER,
  closed_stamp TEXT
);
CREATE TABLE IF NOT EXISTS search.lead_text (
  id INTEGER PRIMARY KEY,
  body TEXT NOT NULL
);
CREATE VIRTUAL TABLE IF NOT EXISTS search.lead_fts USING fts5(body, content='lead_text',
  content_rowid='id', tokenize='trigram case_sensitive 1', columnsize=0);
CREATE VIRTUAL TABLE IF NOT EXISTS search.lead_terms USING fts5vocab(lead_fts, row);
CREATE TABLE IF NOT EXISTS search.deal_leads (
  deal_id INTEGER PRIMARY KEY,
  lead_id INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS search.deal_leads_lead ON deal_leads(lead_id)
)SQL";

std::string leadColumnsSQL() {
  std::string sql = "SELECT id";
  for (const char* column : kSearchedLeadColumns) sql += std::string(", ") + column;
  return sql + " FROM main.leads WHERE id >= ? AND id <= ? ORDER BY id LIMIT ?";
}

// The searched columns of one related table for the leads of an id range, the
// lead id first. Deals are reached through deal_leads.
std::string relationSQL(const SearchedRelation& relation) {
  bool deals = std::string_view(relation.table) == "deals";
  std::string sql = "SELECT ";
  sql += deals ? "m.lead_id" : "lead_id";
  for (const char* column : relation.columns) {
    if (column != nullptr) sql += std::string(", ") + (deals ? "d." : "") + column;
  }
  if (deals) {
    return sql +
           " FROM search.deal_leads m JOIN main.deals d ON d.id = m.deal_id "
           "WHERE m.lead_id >= ? AND m.lead_id <= ?";
  }
  return sql + " FROM main." + relation.table + " WHERE lead_id >= ? AND lead_id <= ?";
}

// The file and SQLite's two beside it (appended as paths: a narrow string would
// garble a Japanese folder name on Windows).
std::vector<fs::path> indexFiles(const fs::path& file) {
  fs::path wal = file, shm = file;
  wal += "-wal";
  shm += "-shm";
  return {file, wal, shm};
}

Result<int64_t> databaseGeneration(Store& store) {
  return store.scalar("PRAGMA main.user_version");
}

Status setDatabaseGeneration(Store& store, int64_t generation) {
  Result<int64_t> set = store.db.Exec("PRAGMA main.user_version = " + std::to_string(generation));
  if (!set.ok()) return set.error();
  return OkStatus();
}

Result<int64_t> dataVersion(Store& store) {
  return store.scalar("PRAGMA main.data_version");
}

// A generation nobody else's database is likely to hold, for a database that has none.
int64_t freshGeneration() {
  return static_cast<int64_t>(std::stoul(newToken().substr(0, 7), nullptr, 16)) + 1;
}

}  // namespace

// The index's state on this connection. Every member but the task's is guarded by
// the Store mutex.
class SearchIndex {
 public:
  SearchIndex(Store& store, fs::path file)
      : store_(store), file_(std::move(file)), sql_(store.db) {}
  ~SearchIndex() {
    stopTask();
    if (recordOnClose) recordCleanClose();
  }

  bool attached = false;
  bool answers = true;
  bool rebuildRequested = false;
  std::optional<int64_t> rebuildCursor;  // while rebuilding: the last lead id done
  std::set<int64_t> pending;             // leads whose documents are to be rewritten
  int failures = 0;
  // PRAGMA data_version when the index last matched the database: it moves only
  // when another connection commits, a write the hooks never saw.
  int64_t seenDataVersion = 0;
  bool recordOnClose = false;  // set once the index is in use

  // Whether the index takes part in searches and writes at all.
  bool usable() const { return attached && failures < kMaxFailures; }
  bool idle() const { return !rebuildRequested && !rebuildCursor && pending.empty(); }

  Status attach();
  void detach();
  // Detaches, deletes the file and attaches a new empty one.
  Status replaceFile();
  Result<std::optional<int64_t>> generation();
  Status setGeneration(std::optional<int64_t> generation);
  Status refresh(std::vector<int64_t> ids, int64_t before, int64_t after);
  // A write hook's index work failed: answers the error when SQLite rolled the
  // whole transaction back (the write is lost), else makes the index rebuild.
  Status failedInWrite(const Error& cause);
  // The index is to be made again from the database (in the background).
  void requestRebuild();
  // Whether the index reflects the database exactly now; an outside write found
  // here has it rebuilt.
  Result<bool> current();
  // Keeps the stamp of the database file, so that the next start can trust the index.
  void recordCleanClose();
  Result<std::optional<std::string>> takeClosedStamp();
  // One batch of the background work in its own transaction; false when none is left.
  Result<bool> step();
  // A batch or a search failed: the index is rebuilt from a new file, or given up
  // for this run after repeated failures.
  void failed();
  StatementCache& sql() { return sql_; }

  void startTask();
  void wake();
  void stopTask();

 private:
  struct Covered {
    int64_t last = 0;  // the last lead id the batch covered
    size_t leads = 0;
  };
  Status syncDealLeads();
  Result<Covered> writeRange(int64_t lo, int64_t hi, int64_t limit);
  Status writeIds(const std::vector<int64_t>& ids);
  Status writeDocument(int64_t id, const std::string* old, const std::string* body);
  void run();

  Store& store_;
  fs::path file_;
  StatementCache sql_;

  std::thread task_;
  std::mutex taskMu_;
  std::condition_variable taskCv_;
  bool wake_ = false;
  bool stop_ = false;
};

void SearchIndexDeleter::operator()(SearchIndex* index) const {
  delete index;
}

Status SearchIndex::attach() {
  std::error_code ec;
  // A write-ahead log left beside a deleted file would be read into the new one.
  if (!fs::exists(file_, ec)) {
    for (const fs::path& f : indexFiles(file_)) fs::remove(f, ec);
  }
  Result<int64_t> attachedFile = store_.db.Exec("ATTACH DATABASE ? AS search", {file_.string()});
  if (!attachedFile.ok()) return attachedFile.error();
  attached = true;
  // Losing the last commits to a power cut only makes the index stale, so the
  // index does without the database's full sync.
  for (const char* pragma :
       {"PRAGMA search.journal_mode=WAL", "PRAGMA search.synchronous=NORMAL"}) {
    Result<int64_t> r = store_.db.Exec(pragma);
    if (!r.ok()) return r.error();
  }
  Status made = runSchemaScript(store_.db, kIndexSchema);
  if (!made.ok()) return made;
  Result<int64_t> inserted = store_.db.Exec(
      "INSERT OR IGNORE INTO search.search_state(id, layout, generation) VALUES (1, ?, NULL)",
      {kLayout});
  if (!inserted.ok()) return inserted.error();
  Result<int64_t> layout = store_.scalar("SELECT layout FROM search.search_state WHERE id = 1");
  if (!layout.ok()) return layout.error();
  if (layout.value() != kLayout) return Error("search index of another layout");
  return OkStatus();
}

void SearchIndex::detach() {
  sql_.clear();
  if (attached) (void)store_.db.Exec("DETACH DATABASE search");
  attached = false;
}

Status SearchIndex::replaceFile() {
  detach();
  std::error_code ec;
  for (const fs::path& f : indexFiles(file_)) {
    fs::remove(f, ec);
    if (ec) return Error("remove " + f.string() + ": " + ec.message());
  }
  return attach();
}

Result<std::optional<int64_t>> SearchIndex::generation() {
  std::optional<int64_t> out;
  Status read =
      sql_.each("SELECT generation FROM search.search_state WHERE id = 1", {}, [&](Statement& s) {
        if (!s.isNull(0)) out = s.integer(0);
        return false;
      });
  if (!read.ok()) return read.error();
  return out;
}

Status SearchIndex::setGeneration(std::optional<int64_t> generation) {
  Result<int64_t> set = sql_.exec("UPDATE search.search_state SET generation = ? WHERE id = 1",
                                  {generation ? Param(*generation) : Param(nullptr)});
  if (!set.ok()) return set.error();
  return OkStatus();
}

// New deals are told by their ids (which only grow); their lead never changes.
Status SearchIndex::syncDealLeads() {
  Result<int64_t> added = sql_.exec(
      "INSERT INTO search.deal_leads(deal_id, lead_id) SELECT id, lead_id FROM main.deals "
      "WHERE id > (SELECT coalesce(max(deal_id), 0) FROM search.deal_leads)",
      {});
  if (!added.ok()) return added.error();
  return OkStatus();
}

Status SearchIndex::writeDocument(int64_t id, const std::string* old, const std::string* body) {
  if (old != nullptr && body != nullptr && *old == *body) return OkStatus();
  if (old != nullptr) {
    Result<int64_t> removed = sql_.exec(
        "INSERT INTO search.lead_fts(lead_fts, rowid, body) VALUES ('delete', ?, ?)", {id, *old});
    if (!removed.ok()) return removed.error();
  }
  Result<int64_t> stored =
      body != nullptr ? sql_.exec("INSERT OR REPLACE INTO search.lead_text(id, body) VALUES (?, ?)",
                                  {id, *body})
                      : sql_.exec("DELETE FROM search.lead_text WHERE id = ?", {id});
  if (!stored.ok()) return stored.error();
  if (body == nullptr) return OkStatus();
  Result<int64_t> indexed =
      sql_.exec("INSERT INTO search.lead_fts(rowid, body) VALUES (?, ?)", {id, *body});
  if (!indexed.ok()) return indexed.error();
  return OkStatus();
}

// Rewrites the documents of the leads with ids in [lo, hi], at most `limit` of
// them, from their current data; documents of leads that no longer exist go.
Result<SearchIndex::Covered> SearchIndex::writeRange(int64_t lo, int64_t hi, int64_t limit) {
  static const std::string kLeads = leadColumnsSQL();
  static const std::vector<std::string> kRelations = [] {
    std::vector<std::string> sql;
    for (const SearchedRelation& relation : kSearchedRelations)
      sql.push_back(relationSQL(relation));
    return sql;
  }();
  std::map<int64_t, SearchDocument> docs;
  Status read = sql_.each(kLeads, {lo, hi, limit}, [&](Statement& s) {
    SearchDocument& doc = docs[s.integer(0)];
    for (int c = 1; c < s.columnCount(); ++c) doc.add(s.text(c));
    return true;
  });
  if (!read.ok()) return read.error();
  Covered covered{hi, docs.size()};
  if (static_cast<int64_t>(docs.size()) == limit) covered.last = docs.rbegin()->first;
  for (const std::string& sql : kRelations) {
    read = sql_.each(sql, {lo, covered.last}, [&](Statement& s) {
      auto doc = docs.find(s.integer(0));
      if (doc == docs.end()) return true;
      for (int c = 1; c < s.columnCount(); ++c) doc->second.add(s.text(c));
      return true;
    });
    if (!read.ok()) return read.error();
  }
  std::map<int64_t, std::string> old;
  read = sql_.each("SELECT id, body FROM search.lead_text WHERE id >= ? AND id <= ?",
                   {lo, covered.last}, [&](Statement& s) {
                     old[s.integer(0)] = s.text(1);
                     return true;
                   });
  if (!read.ok()) return read.error();
  for (const auto& [id, doc] : docs) {
    auto before = old.find(id);
    std::string body = doc.text();
    Status wrote = writeDocument(id, before == old.end() ? nullptr : &before->second, &body);
    if (!wrote.ok()) return wrote.error();
  }
  for (const auto& [id, body] : old) {
    if (docs.count(id) > 0) continue;
    Status removed = writeDocument(id, &body, nullptr);
    if (!removed.ok()) return removed.error();
  }
  return covered;
}

// The ids, sorted, in runs of consecutive ids (an import's new leads are one run).
Status SearchIndex::writeIds(const std::vector<int64_t>& ids) {
  Status synced = syncDealLeads();
  if (!synced.ok()) return synced;
  size_t i = 0;
  while (i < ids.size()) {
    size_t j = i;
    while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
    Result<Covered> wrote = writeRange(ids[i], ids[j], std::numeric_limits<int64_t>::max());
    if (!wrote.ok()) return wrote.error();
    i = j + 1;
  }
  return OkStatus();
}

Status SearchIndex::refresh(std::vector<int64_t> ids, int64_t before, int64_t after) {
  Result<std::optional<int64_t>> current = generation();
  if (!current.ok()) return current.error();
  bool inSync = idle() && current.value() == before;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  Status wrote = writeIds(ids);
  if (!wrote.ok()) return wrote;
  if (inSync) return setGeneration(after);
  // Behind with nothing planned (a commit that reached only the database): rebuild.
  if (idle()) requestRebuild();
  return OkStatus();
}

Status SearchIndex::failedInWrite(const Error& cause) {
  if (sqlite3_get_autocommit(store_.db.handle()) != 0) return cause;
  failed();
  return OkStatus();
}

void SearchIndex::failed() {
  pending.clear();
  rebuildCursor.reset();
  if (++failures >= kMaxFailures) {
    rebuildRequested = false;
    detach();
    return;
  }
  requestRebuild();
}

void SearchIndex::requestRebuild() {
  rebuildRequested = true;
  Result<int64_t> version = dataVersion(store_);
  if (version.ok()) seenDataVersion = version.value();
  wake();
}

Result<bool> SearchIndex::current() {
  if (!usable() || !idle()) return false;
  Result<int64_t> version = dataVersion(store_);
  if (!version.ok()) return version.error();
  if (version.value() != seenDataVersion) {
    requestRebuild();
    return false;
  }
  Result<int64_t> database = databaseGeneration(store_);
  if (!database.ok()) return database.error();
  Result<std::optional<int64_t>> indexed = generation();
  if (!indexed.ok()) return indexed.error();
  return indexed.value() == database.value();
}

void SearchIndex::recordCleanClose() {
  Result<bool> now = current();
  if (!now.ok() || !now.value()) return;
  // Written back first, so that closing the connection leaves the file as stamped.
  Result<int64_t> checkpoint = store_.scalar("PRAGMA main.wal_checkpoint(TRUNCATE)");
  if (!checkpoint.ok() || checkpoint.value() != 0) return;
  sql_.clear();
  (void)store_.db.Exec("UPDATE search.search_state SET closed_stamp = ? WHERE id = 1",
                       {fileVersion(store_.databasePath())});
}

Result<std::optional<std::string>> SearchIndex::takeClosedStamp() {
  std::optional<std::string> stamp;
  Status read =
      sql_.each("SELECT closed_stamp FROM search.search_state WHERE id = 1", {}, [&](Statement& s) {
        if (!s.isNull(0)) stamp = std::string(s.text(0));
        return false;
      });
  if (!read.ok()) return read.error();
  Result<int64_t> cleared =
      sql_.exec("UPDATE search.search_state SET closed_stamp = NULL WHERE id = 1", {});
  if (!cleared.ok()) return cleared.error();
  return stamp;
}

Result<bool> SearchIndex::step() {
  if (!usable()) return false;
  if (rebuildRequested) {
    // A fresh file is the quickest way to an empty index and leaves no free pages.
    rebuildRequested = false;
    pending.clear();
    rebuildCursor = 0;
    Status replaced = replaceFile();
    if (!replaced.ok()) return replaced.error();
    return true;
  }
  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(store_.db);
  if (!tx.ok()) return tx.error();
  bool more = true;
  if (rebuildCursor) {
    Status synced = syncDealLeads();
    if (!synced.ok()) return synced.error();
    Result<Covered> wrote =
        writeRange(*rebuildCursor + 1, std::numeric_limits<int64_t>::max(), kBatchLeads);
    if (!wrote.ok()) return wrote.error();
    rebuildCursor.reset();
    if (static_cast<int64_t>(wrote.value().leads) == kBatchLeads)
      rebuildCursor = wrote.value().last;
  } else if (!pending.empty()) {
    std::vector<int64_t> batch;
    while (!pending.empty() && static_cast<int64_t>(batch.size()) < kBatchLeads) {
      batch.push_back(*pending.begin());
      pending.erase(pending.begin());
    }
    Status wrote = writeIds(batch);
    if (!wrote.ok()) return wrote.error();
  } else {
    // Every document is current: the index reflects this generation.
    Result<int64_t> generation = databaseGeneration(store_);
    if (!generation.ok()) return generation.error();
    Status set = setGeneration(generation.value());
    if (!set.ok()) return set.error();
    more = false;
  }
  Status committed = tx.value()->commit();
  if (!committed.ok()) return committed.error();
  return more;
}

void SearchIndex::startTask() {
  task_ = std::thread([this] { run(); });
}

void SearchIndex::wake() {
  std::lock_guard<std::mutex> lock(taskMu_);
  wake_ = true;
  taskCv_.notify_one();
}

void SearchIndex::stopTask() {
  {
    std::lock_guard<std::mutex> lock(taskMu_);
    stop_ = true;
    taskCv_.notify_one();
  }
  if (task_.joinable()) task_.join();
}

void SearchIndex::run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(taskMu_);
      taskCv_.wait(lock, [this] { return stop_ || wake_; });
      if (stop_) return;
      wake_ = false;
    }
    for (;;) {
      bool more = false;
      {
        std::lock_guard<std::mutex> lock(store_.mu);
        {
          std::lock_guard<std::mutex> task(taskMu_);
          if (stop_) return;
        }
        Result<bool> stepped = step();
        if (!stepped.ok()) failed();
        more = stepped.ok() ? stepped.value() : usable();
      }
      if (!more) break;
      // Lets waiting requests take the mutex between batches.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

namespace {

// The index when it takes part in writes; nullptr otherwise.
SearchIndex* usableIndex(Store& store) {
  SearchIndex* index = store.search.get();
  return index != nullptr && index->usable() ? index : nullptr;
}

struct Advance {
  int64_t before = 0;
  int64_t after = 0;
};

// Moves the database to its next generation, inside the caller's transaction.
Result<Advance> advanceGenerationLocked(Store& store) {
  Result<int64_t> before = databaseGeneration(store);
  if (!before.ok()) return before.error();
  Advance a{before.value(), before.value() >= kMaxGeneration ? 1 : before.value() + 1};
  Status set = setDatabaseGeneration(store, a.after);
  if (!set.ok()) return set.error();
  return a;
}

// The terms of the index that begin with `prefix`, up to one more than `max`.
Result<std::vector<std::string>> termsBeginningWith(SearchIndex& index, const std::string& prefix,
                                                    size_t max) {
  std::vector<std::string> terms;
  Status read = index.sql().each("SELECT term FROM search.lead_terms WHERE term >= ? AND term < ?",
                                 {prefix, prefixEnd(prefix)}, [&](Statement& s) {
                                   terms.emplace_back(s.text(0));
                                   return terms.size() <= max;
                                 });
  if (!read.ok()) return read.error();
  return terms;
}

IndexedMatches matchQuery(const std::string& expression) {
  return {"SELECT rowid AS id FROM search.lead_fts WHERE lead_fts MATCH ?", {expression}};
}

// The leads of every term, merged, as a JSON array for json_each.
Result<IndexedMatches> unionOfTerms(SearchIndex& index, const std::vector<std::string>& terms) {
  std::vector<int64_t> ids;
  for (const std::string& term : terms) {
    Status read = index.sql().each("SELECT rowid FROM search.lead_fts WHERE lead_fts MATCH ?",
                                   {ftsString(term)}, [&](Statement& s) {
                                     ids.push_back(s.integer(0));
                                     return true;
                                   });
    if (!read.ok()) return read.error();
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string array = "[";
  for (int64_t id : ids) {
    if (array.size() > 1) array.push_back(',');
    array += std::to_string(id);
  }
  array.push_back(']');
  return IndexedMatches{"SELECT value AS id FROM json_each(?)", {std::move(array)}};
}

Result<IndexedMatches> shortNeedleMatches(SearchIndex& index, const std::string& needle) {
  Result<std::vector<std::string>> terms = termsBeginningWith(index, needle, kMaxUnionTerms);
  if (!terms.ok()) return terms.error();
  if (terms.value().empty()) return IndexedMatches{"SELECT id FROM search.lead_text WHERE 0", {}};
  if (terms.value().size() > kMaxUnionTerms) {
    return IndexedMatches{"SELECT id FROM search.lead_text WHERE instr(body, ?) > 0", {needle}};
  }
  if (terms.value().size() > kMaxOrTerms) return unionOfTerms(index, terms.value());
  std::string expression;
  for (const std::string& term : terms.value()) {
    expression += (expression.empty() ? "" : " OR ") + ftsString(term);
  }
  return matchQuery(expression);
}

}  // namespace

Status openSearchIndex(Store& store, bool background) {
  std::lock_guard<std::mutex> lock(store.mu);
  for (const char* table : {"deals", "sales_visits"}) {
    Result<bool> has = store.hasTable("main", table);
    if (!has.ok()) return has.error();
    if (!has.value()) return Error(std::string("no table ") + table);
  }
  std::unique_ptr<SearchIndex, SearchIndexDeleter> index(
      new SearchIndex(store, store.dir / kSearchIndexFileName));
  Status attached = index->attach();
  if (!attached.ok()) {
    // Unreadable or of another layout: a new file.
    Status replaced = index->replaceFile();
    if (!replaced.ok()) {
      index->detach();
      return replaced;
    }
  }
  Result<int64_t> database = databaseGeneration(store);
  if (!database.ok()) return database.error();
  if (database.value() == 0) {
    Status set = setDatabaseGeneration(store, freshGeneration());
    if (!set.ok()) return set;
  }
  Result<std::optional<int64_t>> indexed = index->generation();
  if (!indexed.ok()) return indexed.error();
  // Trusted only when the last run closed it beside this very file: another program
  // that writes the database while this one is stopped changes the file's size or
  // modification time (its last connection writes the log back into the file).
  Result<std::optional<std::string>> stamp = index->takeClosedStamp();
  if (!stamp.ok()) return stamp.error();
  std::string file = fileVersion(store.databasePath());
  bool trusted = !file.empty() && stamp.value() == file &&
                 indexed.value() == database.value() && database.value() != 0;
  Result<int64_t> version = dataVersion(store);
  if (!version.ok()) return version.error();
  index->seenDataVersion = version.value();
  index->rebuildRequested = !trusted;
  index->recordOnClose = true;
  store.search = std::move(index);
  if (background) {
    store.search->startTask();
    if (store.search->rebuildRequested) store.search->wake();
  }
  return OkStatus();
}

void stopSearchIndexTask(Store& store) {
  if (store.search) store.search->stopTask();
}

Status refreshLeadSearchLocked(Store& store, const Params& leadIDs) {
  Result<Advance> advanced = advanceGenerationLocked(store);
  if (!advanced.ok()) return advanced.error();
  SearchIndex* index = usableIndex(store);
  if (index == nullptr) return OkStatus();
  std::vector<int64_t> ids;
  for (const Param& id : leadIDs) {
    if (const int64_t* number = std::get_if<int64_t>(&id.value())) {
      ids.push_back(*number);
      continue;
    }
    Status found =
        index->sql().each("SELECT id FROM main.leads WHERE id = ?", {id}, [&](Statement& s) {
          ids.push_back(s.integer(0));
          return true;
        });
    if (!found.ok()) return index->failedInWrite(found.error());
  }
  Status refreshed = index->refresh(ids, advanced.value().before, advanced.value().after);
  return refreshed.ok() ? refreshed : index->failedInWrite(refreshed.error());
}

Status deferLeadSearchLocked(Store& store, std::vector<int64_t> leadIDs) {
  Result<Advance> advanced = advanceGenerationLocked(store);
  if (!advanced.ok()) return advanced.error();
  SearchIndex* index = usableIndex(store);
  if (index == nullptr) return OkStatus();
  index->pending.insert(leadIDs.begin(), leadIDs.end());
  index->wake();
  return OkStatus();
}

Status rebuildLeadSearchLocked(Store& store) {
  Result<Advance> advanced = advanceGenerationLocked(store);
  if (!advanced.ok()) return advanced.error();
  SearchIndex* index = usableIndex(store);
  if (index == nullptr) return OkStatus();
  index->requestRebuild();
  return OkStatus();
}

Result<std::optional<IndexedMatches>> indexedMatchesLocked(Store& store, std::string_view query) {
  SearchIndex* index = usableIndex(store);
  if (index == nullptr || !index->answers) return std::optional<IndexedMatches>();
  SearchNeedle needle = classifyNeedle(query);
  if (needle.kind == NeedleKind::kScan) return std::optional<IndexedMatches>();
  Result<bool> current = index->current();
  if (!current.ok()) return current.error();
  if (!current.value()) return std::optional<IndexedMatches>();
  if (needle.kind == NeedleKind::kPhrase) return std::optional(matchQuery(ftsString(needle.text)));
  Result<IndexedMatches> matches = shortNeedleMatches(*index, needle.text);
  if (!matches.ok()) return matches.error();
  return std::optional(std::move(matches.value()));
}

void searchIndexFailedLocked(Store& store) {
  SearchIndex* index = usableIndex(store);
  if (index != nullptr) index->failed();
}

Status finishSearchIndexWork(Store& store) {
  for (;;) {
    std::lock_guard<std::mutex> lock(store.mu);
    SearchIndex* index = usableIndex(store);
    if (index == nullptr) return OkStatus();
    Result<bool> more = index->step();
    if (!more.ok()) {
      index->failed();
      if (!index->usable()) return more.error();
      continue;
    }
    if (!more.value()) return OkStatus();
  }
}

void setSearchIndexAnswersLocked(Store& store, bool answers) {
  if (store.search) store.search->answers = answers;
}

bool searchIndexReady(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  SearchIndex* index = usableIndex(store);
  if (index == nullptr) return false;
  Result<bool> current = index->current();
  return current.ok() && current.value();
}
