/*
 * Wraps ATTACH and DETACH of one schema on the shared connection. The object exists only after a
 * successful ATTACH, so the destructor's DETACH never runs for a failed one, and its result is
 * ignored.
 */
#include "storage/attached_database.h"

Result<std::unique_ptr<AttachedDatabase>> AttachedDatabase::attach(NativeConn& db,
                                                                   const std::string& file,
                                                                   const char* schema) {
  Result<int64_t> r = db.Exec(std::string("ATTACH DATABASE ? AS ") + schema, {file});
  if (!r.ok()) return r.error();
  return std::unique_ptr<AttachedDatabase>(new AttachedDatabase(db, schema));
}

AttachedDatabase::~AttachedDatabase() {
  (void)db_.Exec("DETACH DATABASE " + schema_);
}

bool AttachedDatabase::passesIntegrityCheck() {
  Result<Rows> check = db_.Query("PRAGMA " + schema_ + ".integrity_check");
  // integrity_check answers the single row "ok" for a sound file and one row per problem
  // otherwise. A query error also counts as failing.
  return check.ok() && check.value().size() == 1 && dbtext(check.value()[0], 0) == "ok";
}
