#include "storage/statement_cache.h"

Result<Statement*> StatementCache::bound(std::string_view sql, const Params& params) {
  auto it = statements_.find(std::string(sql));
  if (it == statements_.end()) {
    Result<Statement> prepared = db_.prepare(sql);
    if (!prepared.ok()) return prepared.error();
    auto stmt = std::make_unique<Statement>(std::move(prepared.value()));
    it = statements_.emplace(std::string(sql), std::move(stmt)).first;
  }
  Status st = it->second->bind(params);
  if (!st.ok()) return st.error();
  return it->second.get();
}

Result<int64_t> StatementCache::exec(std::string_view sql, const Params& params) {
  Result<Statement*> stmt = bound(sql, params);
  if (!stmt.ok()) return stmt.error();
  Result<bool> stepped = stmt.value()->step();
  stmt.value()->reset();
  if (!stepped.ok()) return stepped.error();
  return db_.changes();
}

Result<std::optional<Row>> StatementCache::queryRow(std::string_view sql, const Params& params) {
  Result<Statement*> stmt = bound(sql, params);
  if (!stmt.ok()) return stmt.error();
  Statement& s = *stmt.value();
  Result<bool> stepped = s.step();
  if (!stepped.ok()) {
    s.reset();
    return stepped.error();
  }
  if (!stepped.value()) return std::optional<Row>();
  Result<Row> row = s.row();
  s.reset();
  if (!row.ok()) return row.error();
  return std::optional<Row>(std::move(row.value()));
}

Status StatementCache::each(std::string_view sql, const Params& params,
                            const std::function<bool(Statement&)>& onRow) {
  Result<Statement*> stmt = bound(sql, params);
  if (!stmt.ok()) return stmt.error();
  Statement& s = *stmt.value();
  for (;;) {
    Result<bool> stepped = s.step();
    if (!stepped.ok() || !stepped.value() || !onRow(s)) {
      s.reset();
      return stepped.ok() ? OkStatus() : Status(stepped.error());
    }
  }
}
