#include "app/backup_routes.h"

#include "http/json_fields.h"
#include "storage/backup.h"
#include "storage/restore.h"

namespace {

constexpr const char* kConfirmation = "復元する";

JSON restoreResultJSON(const RestoreResult& result) {
  JSONMap body;
  body["safety_backup"] = result.safety_backup;
  body["leads"] = result.leads;
  body["calls"] = result.calls;
  body["deals"] = result.deals;
  body["schedule_changes"] = result.schedule_changes;
  body["scripts"] = result.scripts;
  return JSON(body);
}

}  // namespace

void handleBackup(Store& store, Exchange& ex) {
  Result<std::string> path = Backup(store);
  if (!path.ok()) return errorResp(ex.res, 500, path.error());
  JSON body;
  body["path"] = path.value();
  jsonResp(ex.res, 200, body);
}

void handleBackups(Store& store, Exchange& ex) {
  Result<std::vector<BackupItem>> listed = ListBackups(store);
  if (!listed.ok()) return errorResp(ex.res, 500, listed.error());
  JSON items = JSON::array();
  for (const BackupItem& item : listed.value()) {
    JSON one;
    one["name"] = item.name;
    one["size"] = item.size;
    one["created_at"] = item.created_at;
    items.push_back(std::move(one));
  }
  JSON body;
  body["items"] = std::move(items);
  jsonResp(ex.res, 200, body);
}

void handleRestore(Store& store, const std::function<void()>& beforeRestore, Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  std::string name;
  std::string confirmation;
  Status fields =
      JSONFields(body.value()).text("name", name).text("confirmation", confirmation).status();
  if (!fields.ok()) return errorResp(ex.res, 400, fields.error());
  if (confirmation != kConfirmation) return errorResp(ex.res, 400, "確認が必要です");
  // No phone may follow or dial leads while they are replaced.
  if (beforeRestore) beforeRestore();
  Result<RestoreResult> restored = RestoreBackup(store, name);
  if (!restored.ok()) return errorResp(ex.res, 400, restored.error());
  jsonResp(ex.res, 200, restoreResultJSON(restored.value()));
}
