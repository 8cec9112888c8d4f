// Another database file attached to the Store's connection under a fixed schema
// name for the length of one bulk operation (restore, migration), and detached
// when the object goes, however the operation ends. The caller holds the Store
// mutex for the object's whole life and attaches outside any transaction.
#pragma once

#include <memory>
#include <string>

#include "storage/store.h"

class AttachedDatabase {
 public:
  // ATTACH DATABASE `file` AS `schema`. `file` is bound as a parameter; `schema`
  // must be one of the code's own fixed names. Errors carry SQLite's text.
  static Result<std::unique_ptr<AttachedDatabase>> attach(NativeConn& db, const std::string& file,
                                                          const char* schema);
  ~AttachedDatabase();
  AttachedDatabase(const AttachedDatabase&) = delete;
  AttachedDatabase& operator=(const AttachedDatabase&) = delete;

  // Whether PRAGMA integrity_check of the attached file answers exactly one row "ok".
  bool passesIntegrityCheck();

 private:
  AttachedDatabase(NativeConn& db, const char* schema) : db_(db), schema_(schema) {}
  NativeConn& db_;
  std::string schema_;
};
