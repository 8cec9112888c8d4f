// NativeConn: the one SQLite connection of the process, a thin layer over the
// C interface. Exec runs one statement and reports the changed rows; Query runs
// one statement and returns every row as loosely typed values. The connection is
// opened in serialised mode, but callers still hold the Store mutex around every
// use so that multi-statement work (transactions) never interleaves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.h"

struct sqlite3;
struct sqlite3_stmt;

// A result value: SQL NULL, a 64-bit integer, or text (every other column type,
// REAL as SQLite's text rendering, BLOB as its raw bytes).
using Value = std::variant<std::monostate, int64_t, std::string>;
using Row = std::vector<Value>;
using Rows = std::vector<Row>;

// A parameter bound to ?1, ?2, ...: NULL, an integer (booleans as 1/0) or text.
class Param {
 public:
  Param(std::nullptr_t) {}
  Param(bool b) : v_(int64_t{b ? 1 : 0}) {}
  Param(int i) : v_(int64_t{i}) {}
  Param(long i) : v_(int64_t{i}) {}
  Param(long long i) : v_(int64_t{i}) {}
  Param(unsigned i) : v_(int64_t{i}) {}
  Param(const char* s) : v_(std::string(s)) {}
  Param(std::string s) : v_(std::move(s)) {}
  Param(std::string_view s) : v_(std::string(s)) {}

  const std::variant<std::monostate, int64_t, std::string>& value() const { return v_; }

 private:
  std::variant<std::monostate, int64_t, std::string> v_;
};
using Params = std::vector<Param>;

// Limits that bound the memory one row can take.
inline constexpr int kMaxResultColumns = 128;
inline constexpr size_t kMaxCellBytes = 32 * 1024 * 1024;

class NativeConn;

// A prepared statement, finalised when it goes out of scope. Used by Exec and
// Query, and directly by the few loops that step through many rows or reuse one
// statement for many rows.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Binds `params` to ?1.. after clearing the previous run; errors carry SQLite's text.
  Status bind(const Params& params);
  // One step: true when a row is ready, false when done.
  Result<bool> step();
  // Reads the current row (column limit and cell limit enforced).
  Result<Row> row();
  // One column of the current row as text ("" for NULL, integers in decimal),
  // without a copy: valid until the next step. For scans over many rows.
  std::string_view text(int column);
  // One column of the current row as an integer (0 for NULL); whether it is NULL.
  int64_t integer(int column);
  bool isNull(int column);
  int columnCount() const;
  // Ends the current run early so the statement holds no read open.
  void reset();

 private:
  friend class NativeConn;
  Statement(NativeConn* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}
  NativeConn* conn_;
  sqlite3_stmt* stmt_;
};

class NativeConn {
 public:
  NativeConn() = default;
  NativeConn(NativeConn&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  NativeConn& operator=(NativeConn&& other) noexcept;
  NativeConn(const NativeConn&) = delete;
  ~NativeConn() { close(); }

  // Opens or creates the database file (read-write, create, full mutex).
  // Errors: "sqlite3_open_v2 code=<n> <os text>[: <sqlite text>]".
  static Result<NativeConn> openNative(const std::string& path);

  // Runs the first statement of `sql` once; answers sqlite3_changes().
  Result<int64_t> Exec(std::string_view sql, const Params& params = {});

  // Runs the first statement of `sql` and returns all its rows; a failure part-way
  // returns the error and no rows.
  Result<Rows> Query(std::string_view sql, const Params& params = {});

  // Steps through the rows one at a time; `onRow` returning false stops early.
  Status QueryEach(std::string_view sql, const Params& params,
                   const std::function<bool(const Row&)>& onRow);

  // Prepares the first statement of `sql` and binds `params`.
  Result<Statement> prepare(std::string_view sql, const Params& params = {});

  void close();
  bool isOpen() const { return db_ != nullptr; }

  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  int64_t changes() const;

  // "SQLite error <code>: <sqlite3_errmsg>".
  Error err(int code) const;

  sqlite3* handle() const { return db_; }

 private:
  explicit NativeConn(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// Integer value of row[index]: 0 when absent, NULL or not a number; texts parsed
// as base-10 integers, clamped to the 64-bit range.
int64_t dbint(const Row& row, size_t index);

// Text value of row[index]: "" when absent or NULL; integers in decimal.
std::string dbtext(const Row& row, size_t index);
