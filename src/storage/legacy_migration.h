// One-way copies of the data of earlier releases into an empty current database.
// Each release kept its data in a folder of its own beside the current data
// folder; those folders and files are only read (the release-0.2 database through
// a read-only attachment, a release-0.3 backup through a private working copy).
// Each copy refuses to run unless the current database is empty, holds the Store
// mutex from that check to the end, and runs in one transaction, so it copies
// everything or nothing and can be repeated after a failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "storage/store.h"

// Source folders under the user's configuration folder.
inline constexpr const char* kPrototypeFolder = "VelmoraKestovaLitePreview";
inline constexpr const char* kV02Folder = "VelmoraKestovaLiteV02Preview";
inline constexpr const char* kV03Folder = "VelmoraKestovaLiteV03Preview";

struct LegacyMigrationResult {
  int64_t inserted = 0;   // leads added
  int64_t duplicate = 0;  // lead lines whose import key existed already
  int64_t calls = 0;      // calls added
};

struct V02MigrationResult {
  int64_t leads = 0;  // row counts after the copy
  int64_t calls = 0;
};

struct V03MigrationResult {
  std::string source_backup;  // file name of the backup used
  int64_t leads = 0;          // row counts after the copy
  int64_t calls = 0;
  int64_t deals = 0;
  int64_t schedule_changes = 0;
  int64_t scripts = 0;
};

// The first prototype's leads.jsonl and calls.jsonl in `folder`. Leads are added
// unless their import key exists; calls update their lead as a recorded call does.
Result<LegacyMigrationResult> MigrateLegacy(Store& store, const std::filesystem::path& folder);

// Release 0.2's kestova.sqlite3 in `folder`: leads and calls with their ids.
Result<V02MigrationResult> MigrateV02(Store& store, const std::filesystem::path& folder);

// The newest release-0.3 backup in `folder`/backups: leads, calls, deals and
// schedule changes with their ids; the talk scripts are replaced by the backup's.
Result<V03MigrationResult> MigrateV03LatestBackup(Store& store,
                                                  const std::filesystem::path& folder);

// Hands every line of `path` to `onLine` in order, blank ones included: lines end
// at "\n" with a "\r" before it dropped, the last may lack the "\n", and none may
// exceed 4 MiB. A missing file has no lines. The first error of `onLine` stops
// the reading and is returned.
inline constexpr size_t kMaxLineBytes = 4 * 1024 * 1024;
Status readLines(const std::filesystem::path& path,
                 const std::function<Status(std::string_view)>& onLine);

// "file://" + the path (backslashes as slashes, a slash before a drive letter),
// percent-encoded, + "?mode=ro": how SQLite attaches a file read-only.
std::string sqliteReadOnlyFileURI(const std::string& path);
