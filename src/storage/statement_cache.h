// StatementCache: prepared statements kept for the length of one bulk operation
// (an import runs the same few statements for every row), or for the life of the
// connection (the search index's few statements), so each SQL text is prepared
// once. Every use of a kept statement ends with a reset, so none holds a read open
// between calls. Used only under the Store mutex, and cleared before the
// connection closes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "storage/native_conn.h"

class StatementCache {
 public:
  explicit StatementCache(NativeConn& db) : db_(db) {}

  // Runs `sql` once with `params`; answers the changed rows. Errors carry SQLite's text.
  Result<int64_t> exec(std::string_view sql, const Params& params);

  // The first row of `sql`, or std::nullopt when it gives none.
  Result<std::optional<Row>> queryRow(std::string_view sql, const Params& params);

  // Steps through the rows of `sql`; `onRow` reads the current row from the
  // statement (valid until the next step) and returns false to stop early.
  Status each(std::string_view sql, const Params& params,
              const std::function<bool(Statement&)>& onRow);

  // Finalises every kept statement (before the schema they read is detached).
  void clear() { statements_.clear(); }

 private:
  Result<Statement*> bound(std::string_view sql, const Params& params);

  NativeConn& db_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
};
