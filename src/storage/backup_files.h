// The backup folder and its file names. Every backup is a complete database
// written by VACUUM INTO from the live connection, never a copy of the open file.
// Backups are never deleted by the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/store.h"

// "Velmora_Kestova_Free_v1_" + YYYYMMDD_HHMMSS + "_" + nanoseconds + suffix + ".sqlite3".
std::string backupFileName(const std::string& suffix);

// "Velmora_Kestova_Free_v1_" + YYYYMMDD_HHMMSS + "_auto.sqlite3": the daily backup,
// one a day, so it needs no nanoseconds.
std::string dailyBackupFileName();

// Creates the backup folder (0700) and writes a copy of the database named `name`
// into it. Answers the full path. Caller holds the Store mutex.
Result<std::string> writeBackupLocked(Store& store, const std::string& name);

// Whether `name` may be listed and restored: a known prefix, ".sqlite3" at the end,
// at most 128 bytes, only ASCII letters, digits, '.' and '_'.
bool validBackupFilename(const std::string& name);

struct BackupItem {
  std::string name;
  int64_t size = 0;
  std::string created_at;  // modification time, local with offset
};

// The accepted backups, newest first. A missing folder is an empty list. Takes the mutex.
Result<std::vector<BackupItem>> ListBackups(Store& store);
