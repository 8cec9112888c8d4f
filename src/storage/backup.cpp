/*
 * Writes on-demand and daily backups through writeBackupLocked, and decides from the listed files
 * whether a daily one is due.
 */
#include "storage/backup.h"

#include "util/time_format.h"

Result<std::string> Backup(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  return writeBackupLocked(store, backupFileName(""));
}

bool dailyBackupListed(const std::vector<BackupItem>& items, const std::string& day) {
  // A match needs "_YYYYMMDD_" and "_auto" anywhere in the name; e.g.
  // "..._20250401_100000_auto.sqlite3" matches day "20250401".
  std::string dated = "_" + day + "_";
  for (const BackupItem& item : items) {
    if (item.name.find(dated) != std::string::npos &&
        item.name.find("_auto") != std::string::npos) {
      return true;
    }
  }
  return false;
}

Result<std::string> MaybeDailyBackup(Store& store) {
  {
    // An empty database is not worth a file a day.
    std::lock_guard<std::mutex> lock(store.mu);
    Result<int64_t> leads = store.scalar("SELECT count(*) FROM leads");
    if (!leads.ok()) return leads.error();
    if (leads.value() == 0) return std::string();
  }
  // The lock is released before this point because ListBackups takes store.mu itself, and
  // std::mutex is not recursive.
  Result<std::vector<BackupItem>> listed = ListBackups(store);
  if (!listed.ok()) return listed.error();
  // The stamp begins YYYYMMDD_HHMMSS, so its first 8 characters are today's date.
  std::string today = localStampForFileName().substr(0, 8);
  if (dailyBackupListed(listed.value(), today)) return std::string();
  std::lock_guard<std::mutex> lock(store.mu);
  return writeBackupLocked(store, dailyBackupFileName());
}
