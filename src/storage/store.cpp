#include "storage/store.h"

#include "platform/permissions.h"
#include "storage/schema.h"
#include "storage/search_index.h"

namespace fs = std::filesystem;

Status makePrivateDirs(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return OkStatus();
  if (path.has_parent_path() && path.parent_path() != path) {
    Status parent = makePrivateDirs(path.parent_path());
    if (!parent.ok()) return parent;
  }
  Status made = makePrivateDir(path);
  if (!made.ok()) return made.error().prefixed("mkdir " + path.string() + ": ");
  if (!fs::is_directory(path, ec)) return Error("mkdir " + path.string() + ": not a directory");
  return OkStatus();
}

Result<std::unique_ptr<Store>> Store::NewStore(const fs::path& dir) {
  Status made = makePrivateDirs(dir);
  if (!made.ok()) return made.error();
  std::unique_ptr<Store> store(new Store(dir));
  Result<NativeConn> conn = NativeConn::openNative(store->databasePath().string());
  if (!conn.ok()) return conn.error();
  store->db = std::move(conn.value());
  Status schema = bringSchemaUpToDate(*store);
  if (!schema.ok()) {
    store->db.close();
    return schema.error();
  }
  return store;
}

void Store::Close() {
  stopSearchIndexTask(*this);
  std::lock_guard<std::mutex> lock(mu);
  search.reset();  // its statements go before the connection
  db.close();
}

Result<int64_t> Store::scalar(std::string_view sql, const Params& params) {
  Result<Rows> rows = db.Query(sql, params);
  if (!rows.ok()) return rows.error();
  if (rows.value().empty()) return int64_t{0};
  return dbint(rows.value().front(), 0);
}

Result<bool> Store::hasTable(std::string_view schema, std::string_view table) {
  Result<int64_t> n = scalar("SELECT count(*) FROM " + std::string(schema) +
                                 ".sqlite_master WHERE type = 'table' AND name = ?",
                             {std::string(table)});
  if (!n.ok()) return n.error();
  return n.value() > 0;
}

Result<std::unique_ptr<Transaction>> Transaction::begin(NativeConn& db) {
  Result<int64_t> r = db.Exec("BEGIN IMMEDIATE");
  if (!r.ok()) return r.error();
  return std::unique_ptr<Transaction>(new Transaction(db));
}

Status Transaction::commit() {
  Result<int64_t> r = db_.Exec("COMMIT");
  if (!r.ok()) return r.error();
  done_ = true;
  return OkStatus();
}

Transaction::~Transaction() {
  if (!done_) (void)db_.Exec("ROLLBACK");
}
