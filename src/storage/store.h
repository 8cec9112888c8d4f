// Store: the persistence object of the process. It owns the one database
// connection and the one mutex that serialises all database work: every public
// Store operation (here and in the subsystem files that take a Store&) holds `mu`
// for its whole run, and helpers whose names end in Locked expect the caller to
// hold it. Transactions are opened and closed inside that lock.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "storage/native_conn.h"
#include "util/result.h"

class Store {
 public:
  std::mutex mu;
  std::filesystem::path dir;  // the data folder; backups go to dir/backups
  NativeConn db;

  // Opens kestova.sqlite3 in `dir` (creating the folder, 0700) and brings it to
  // the current layout. Any failure closes the connection and is returned.
  static Result<std::unique_ptr<Store>> NewStore(const std::filesystem::path& dir);

  // Closes the connection once running operations are done (takes the mutex).
  void Close();

  // First column of the first row as an integer (0 without rows). Caller holds mu.
  Result<int64_t> scalar(std::string_view sql, const Params& params = {});

  // Whether the database `schema` ("main" or an attached one) has the table. Caller holds mu.
  Result<bool> hasTable(std::string_view schema, std::string_view table);

  std::filesystem::path databasePath() const { return dir / "kestova.sqlite3"; }
  std::filesystem::path backupDir() const { return dir / "backups"; }

 private:
  explicit Store(std::filesystem::path d) : dir(std::move(d)) {}
};

// A write transaction (BEGIN IMMEDIATE) that rolls back unless commit() succeeded.
// The caller holds the Store mutex for the guard's whole life.
class Transaction {
 public:
  static Result<std::unique_ptr<Transaction>> begin(NativeConn& db);
  Status commit();
  ~Transaction();

  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  explicit Transaction(NativeConn& db) : db_(db) {}
  NativeConn& db_;
  bool done_ = false;
};

// Creates `path` with its parents; every folder the call creates gets mode 0700.
Status makePrivateDirs(const std::filesystem::path& path);
