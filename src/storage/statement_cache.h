// StatementCache: prepared statements kept for the length of one bulk operation
// (an import runs the same few statements for every row), so each SQL text is
// prepared once instead of once per row. The caller holds the Store mutex for the
// cache's whole life and destroys the cache before the transaction it works in
// ends; no statement is left holding a read open between calls.
#pragma once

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

 private:
  Result<Statement*> bound(std::string_view sql, const Params& params);

  NativeConn& db_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
};
