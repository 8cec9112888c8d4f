/*
 * Wraps SQLite's C API: NativeConn owns one connection handle and Statement owns one prepared
 * statement plus a pointer back to its connection for error text, so a Statement must not outlive
 * it. prepare compiles and binds; Exec steps once and reports changed rows; QueryEach steps
 * through rows, converting each into a Row, until done or the callback stops; Query gathers them
 * all. dbint and dbtext read cells leniently, with 0 or "" for anything that doesn't fit.
 */
#include "storage/native_conn.h"

#include <sqlite3.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

// URI names let ATTACH open a file read-only ("file:...?mode=ro"); a plain path
// (which every other caller passes) means what it always meant.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI;

// SQLite counts every allocation under a global mutex unless told otherwise;
// nothing here reads those counts. Possible only before SQLite initialises, so
// made once, before the first connection.
void configureSQLiteOnce() {
  // A function-local static is initialised once, even when several threads open connections.
  static const bool done = [] {
    // The return code is ignored; if SQLite has already initialised, counting stays on.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)done;
}

bool containsNul(std::string_view s) {
  return s.find('\0') != std::string_view::npos;
}

}  // namespace

// The current handle is closed before the other's is taken, so it is not leaked, and a self-move
// leaves the handle alone.
NativeConn& NativeConn::operator=(NativeConn&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

Result<NativeConn> NativeConn::openNative(const std::string& path) {
  // c_str() would stop at an embedded NUL and open a different path.
  if (containsNul(path)) return Error("invalid argument: path contains NUL");
  configureSQLiteOnce();
  sqlite3* db = nullptr;
  // Cleared so only an errno set by this open is reported.
  errno = 0;
  int rc = sqlite3_open_v2(path.c_str(), &db, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = "sqlite3_open_v2 code=" + std::to_string(rc) + " ";
    if (errno != 0) msg += std::strerror(errno);
    // SQLite can hand back a handle even when opening fails; it carries the message and must still
    // be closed.
    if (db != nullptr) {
      msg += ": ";
      msg += sqlite3_errmsg(db);
      sqlite3_close(db);
    }
    return Error(msg);
  }
  return NativeConn(db);
}

void NativeConn::close() {
  if (db_ != nullptr) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

int64_t NativeConn::changes() const {
  return db_ == nullptr ? 0 : static_cast<int64_t>(sqlite3_changes(db_));
}

Error NativeConn::err(int code) const {
  std::string text;
  if (db_ != nullptr) {
    const char* m = sqlite3_errmsg(db_);
    // The message is capped at 4096 bytes.
    if (m != nullptr) text.assign(m, strnlen(m, 4096));
  }
  return Error("SQLite error " + std::to_string(code) + ": " + text);
}

Result<Statement> NativeConn::prepare(std::string_view sql, const Params& params) {
  // 21 is SQLite's misuse code.
  if (db_ == nullptr) return Error("SQLite error 21: database is closed");
  if (containsNul(sql)) return Error("invalid argument: SQL contains NUL");
  std::string text(sql);
  sqlite3_stmt* raw = nullptr;
  // The NUL check above means -1 covers the whole text; only the first statement is compiled and
  // any after it are ignored.
  int rc = sqlite3_prepare_v2(db_, text.c_str(), -1, &raw, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(raw);
    return err(rc);
  }
  // Empty or comment-only SQL compiles to no statement.
  if (raw == nullptr) return Error("SQLite error 21: empty statement");
  Statement stmt(this, raw);
  Status bound = stmt.bind(params);
  if (!bound.ok()) return bound.error();
  return stmt;
}

Result<int64_t> NativeConn::Exec(std::string_view sql, const Params& params) {
  Result<Statement> stmt = prepare(sql, params);
  if (!stmt.ok()) return stmt.error();
  Result<bool> stepped = stmt.value().step();
  if (!stepped.ok()) return stepped.error();
  // Exec steps once, so a SELECT stops after its first row; sqlite3_changes counts only the last
  // INSERT, UPDATE or DELETE, so after other statements it repeats an earlier count.
  return static_cast<int64_t>(sqlite3_changes(db_));
}

Result<Rows> NativeConn::Query(std::string_view sql, const Params& params) {
  Rows rows;
  Status st = QueryEach(sql, params, [&](const Row& r) {
    rows.push_back(r);
    return true;
  });
  if (!st.ok()) return st.error();
  return rows;
}

Status NativeConn::QueryEach(std::string_view sql, const Params& params,
                             const std::function<bool(const Row&)>& onRow) {
  Result<Statement> prepared = prepare(sql, params);
  if (!prepared.ok()) return prepared.error();
  Statement& stmt = prepared.value();
  // The column limit is checked before any row is stepped.
  if (stmt.columnCount() > kMaxResultColumns) return Error("column limit exceeded");
  for (;;) {
    Result<bool> stepped = stmt.step();
    if (!stepped.ok()) return stepped.error();
    if (!stepped.value()) return OkStatus();
    Result<Row> r = stmt.row();
    if (!r.ok()) return r.error();
    // A false from the callback ends the loop with success, not an error.
    if (!onRow(r.value())) return OkStatus();
  }
}

Statement::Statement(Statement&& other) noexcept : conn_(other.conn_), stmt_(other.stmt_) {
  // The moved-from statement gives up its handle, so only one destructor finalizes it.
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

void Statement::reset() {
  // Bindings survive a reset.
  sqlite3_reset(stmt_);
}

int Statement::columnCount() const {
  return sqlite3_column_count(stmt_);
}

Status Statement::bind(const Params& params) {
  // Earlier bindings are cleared, so placeholders beyond the given params are NULL; SQLite numbers
  // them from 1.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  int index = 1;
  for (const Param& p : params) {
    int rc = SQLITE_OK;
    const auto& v = p.value();
    if (std::holds_alternative<std::monostate>(v)) {
      rc = sqlite3_bind_null(stmt_, index);
    } else if (const int64_t* i = std::get_if<int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt_, index, *i);
    } else {
      const std::string& s = std::get<std::string>(v);
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go once the call returns.
      rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return conn_->err(rc);
    ++index;
  }
  return OkStatus();
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return conn_->err(rc);
}

std::string_view Statement::text(int column) {
  const unsigned char* t = sqlite3_column_text(stmt_, column);
  if (t == nullptr) return {};
  // The view points into SQLite's buffer and holds only until the next step, reset or finalize.
  return std::string_view(reinterpret_cast<const char*>(t),
                          static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

int64_t Statement::integer(int column) {
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
}

bool Statement::isNull(int column) {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Result<Row> Statement::row() {
  int n = sqlite3_column_count(stmt_);
  if (n > kMaxResultColumns) return Error("column limit exceeded");
  Row out;
  out.reserve(n);
  for (int c = 0; c < n; ++c) {
    switch (sqlite3_column_type(stmt_, c)) {
      case SQLITE_INTEGER:
        out.emplace_back(static_cast<int64_t>(sqlite3_column_int64(stmt_, c)));
        break;
      case SQLITE_NULL:
        out.emplace_back(std::monostate{});
        break;
      // REAL and BLOB columns land here and become text through SQLite's conversion.
      default: {
        const unsigned char* text = sqlite3_column_text(stmt_, c);
        size_t size = static_cast<size_t>(sqlite3_column_bytes(stmt_, c));
        if (size > kMaxCellBytes) return Error("cell too large");
        // An empty value can come back as a null pointer.
        if (text == nullptr || size == 0) {
          out.emplace_back(std::string());
        } else {
          out.emplace_back(std::string(reinterpret_cast<const char*>(text), size));
        }
      }
    }
  }
  return out;
}

// Examples: "+5" gives 5, "+-5", "+", " 5" and "12x" give 0, and a 20-digit number saturates to
// the int64 maximum, or to the minimum when it begins with '-'.
int64_t dbint(const Row& row, size_t index) {
  if (index >= row.size()) return 0;
  const Value& v = row[index];
  if (const int64_t* i = std::get_if<int64_t>(&v)) return *i;
  const std::string* s = std::get_if<std::string>(&v);
  if (s == nullptr || s->empty()) return 0;
  const char* begin = s->data();
  const char* end = begin + s->size();
  // from_chars accepts '-' but not '+', so a '+' is skipped by hand and "+-" is refused.
  if (*begin == '+') {
    ++begin;
    if (begin == end || *begin == '-') return 0;
  }
  int64_t out = 0;
  auto [ptr, ec] = std::from_chars(begin, end, out);
  // Partly parsed text gives 0; out-of-range digits are all consumed, so they reach the saturation
  // below.
  if (ptr != end) return 0;
  if (ec == std::errc::result_out_of_range) {
    return (*s)[0] == '-' ? std::numeric_limits<int64_t>::min()
                          : std::numeric_limits<int64_t>::max();
  }
  if (ec != std::errc()) return 0;
  return out;
}

// NULL and missing cells give "", and integers are formatted in decimal.
std::string dbtext(const Row& row, size_t index) {
  if (index >= row.size()) return "";
  const Value& v = row[index];
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  if (const int64_t* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  return "";
}
