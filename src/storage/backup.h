// Backups taken while the program runs: on demand from the settings view, and the
// daily one at start-up. Both are VACUUM INTO copies written under the Store mutex,
// so they are consistent snapshots; the interface waits while one is written.
#pragma once

#include <string>
#include <vector>

#include "storage/backup_files.h"
#include "storage/store.h"

// Writes an on-demand backup; answers its full path. Takes the Store mutex.
Result<std::string> Backup(Store& store);

// Writes today's daily backup unless the database has no leads or a daily backup
// of today is already listed. Answers the full path, or "" when none was due.
Result<std::string> MaybeDailyBackup(Store& store);

// Whether a daily backup of the local date `day` (YYYYMMDD) is among `items`.
bool dailyBackupListed(const std::vector<BackupItem>& items, const std::string& day);

