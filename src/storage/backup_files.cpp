/*
 * Names, writes, validates and lists backup files in the store's backup folder. New backups always
 * get the last accepted prefix, while validBackupFilename also accepts the older ones, so their
 * files are listed too. ListBackups passes each folder entry through validBackupFilename and sorts
 * the survivors newest first.
 */
#include "storage/backup_files.h"

#include <algorithm>
#include <filesystem>

#include "platform/files.h"
#include "util/time_format.h"

namespace fs = std::filesystem;

namespace {

const char* const kAcceptedPrefixes[] = {"Velmora_Kestova_Lite_v04_", "Velmora_Kestova_Lite_v05_",
                                         "Velmora_Kestova_Free_v1_"};

bool startsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string backupFileName(const std::string& suffix) {
  // The nanoseconds keep two backups of the same second apart; e.g. suffix "_x" gives prefix +
  // stamp + "_" + nanoseconds + "_x.sqlite3".
  return "Velmora_Kestova_Free_v1_" + localStampForFileName() + "_" + std::to_string(unixNanos()) +
         suffix + ".sqlite3";
}

std::string dailyBackupFileName() {
  return "Velmora_Kestova_Free_v1_" + localStampForFileName() + "_auto.sqlite3";
}

Result<std::string> writeBackupLocked(Store& store, const std::string& name) {
  // The folder is made first because VACUUM INTO does not create folders; the path is bound as a
  // parameter. SQLite refuses VACUUM INTO an existing non-empty file, so a name already present
  // makes this fail.
  Status made = makePrivateDirs(store.backupDir());
  if (!made.ok()) return made.error();
  std::string path = (store.backupDir() / name).string();
  Result<int64_t> r = store.db.Exec("VACUUM INTO ?", {path});
  if (!r.ok()) return r.error();
  return path;
}

bool validBackupFilename(const std::string& name) {
  bool prefixOk = std::any_of(std::begin(kAcceptedPrefixes), std::end(kAcceptedPrefixes),
                              [&](const char* p) { return startsWith(name, p); });
  // The length is counted in bytes; with the 24-byte current prefix and ".sqlite3", 96 bytes are
  // left for the rest.
  if (!prefixOk || !endsWith(name, ".sqlite3") || name.size() > 128) return false;
  // Any byte outside ASCII letters, digits, '.' and '_' fails. No '/', '\\' or space can pass, so
  // the name always stays one entry inside the backup folder.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_';
  });
}

Result<std::vector<BackupItem>> ListBackups(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  std::vector<BackupItem> items;
  std::error_code ec;
  fs::directory_iterator it(store.backupDir(), ec);
  if (ec) {
    // A folder not yet made means no backups, not an error.
    if (ec == std::errc::no_such_file_or_directory) return items;
    return Error("open " + store.backupDir().string() + ": " + ec.message());
  }
  for (const fs::directory_entry& entry : it) {
    std::string name = entry.path().filename().string();
    if (!validBackupFilename(name)) continue;
    Result<FileInfo> info = fileInfo(entry.path(), true);
    // Entries whose details cannot be read, and folders, are skipped rather than failing the whole
    // list.
    if (!info.ok() || info.value().isDirectory) continue;
    items.push_back({name, info.value().size, formatISO(info.value().modified)});
  }
  std::stable_sort(items.begin(), items.end(), [](const BackupItem& a, const BackupItem& b) {
    // Names carry nanoseconds, so they order backups of the same second.
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    // Ties on modification time fall to the name, compared as text, larger first.
    return a.name > b.name;
  });
  return items;
}
