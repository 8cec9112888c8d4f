#include "app/migration_routes.h"

#include <filesystem>
#include <functional>

#include "platform/config_dir.h"
#include "storage/legacy_migration.h"

namespace {

// Looks up the source folder and answers the copy's result, or its refusal.
template <typename T>
void migrate(Exchange& ex, const char* folderName,
             const std::function<Result<T>(const std::filesystem::path&)>& copy,
             const std::function<JSONMap(const T&)>& toJSON) {
  Result<std::filesystem::path> config = userConfigDir();
  if (!config.ok()) return errorResp(ex.res, 500, config.error());
  Result<T> result = copy(config.value() / folderName);
  if (!result.ok()) return errorResp(ex.res, 400, result.error());
  jsonResp(ex.res, 200, JSON(toJSON(result.value())));
}

}  // namespace

void handleMigrateLegacy(Store& store, Exchange& ex) {
  migrate<LegacyMigrationResult>(
      ex, kPrototypeFolder, [&](const auto& folder) { return MigrateLegacy(store, folder); },
      [](const LegacyMigrationResult& r) {
        return JSONMap{{"inserted", r.inserted}, {"duplicate", r.duplicate}, {"calls", r.calls}};
      });
}

void handleMigrateV02(Store& store, Exchange& ex) {
  migrate<V02MigrationResult>(
      ex, kV02Folder, [&](const auto& folder) { return MigrateV02(store, folder); },
      [](const V02MigrationResult& r) {
        return JSONMap{{"leads", r.leads}, {"calls", r.calls}};
      });
}

void handleMigrateV03(Store& store, Exchange& ex) {
  migrate<V03MigrationResult>(
      ex, kV03Folder, [&](const auto& folder) { return MigrateV03LatestBackup(store, folder); },
      [](const V03MigrationResult& r) {
        return JSONMap{{"source_backup", r.source_backup},
                       {"leads", r.leads},
                       {"calls", r.calls},
                       {"deals", r.deals},
                       {"schedule_changes", r.schedule_changes},
                       {"scripts", r.scripts}};
      });
}
