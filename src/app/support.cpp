#include "app/support.h"

#include "app/version.h"
#include "platform/build_target.h"
#include "storage/backup_files.h"
#include "util/time_format.h"

Result<SupportDiagnostics> buildSupportDiagnostics(Store& store) {
  SupportDiagnostics d;
  d.checked_at = nowISO();
  d.version = kVersionLabel;
  d.platform = buildTarget();
  {
    std::lock_guard<std::mutex> lock(store.mu);
    Result<int64_t> one = store.scalar("SELECT 1");
    if (!one.ok()) return Error("SQLite応答の確認に失敗しました");
    d.sqlite_ok = one.value() == 1;
  }
  Result<std::vector<BackupItem>> backups = ListBackups(store);
  if (!backups.ok()) return Error("バックアップ数を確認できませんでした");
  d.backup_count = static_cast<int64_t>(backups.value().size());
  return d;
}

void handleConfig(const AppContext& app, Exchange& ex) {
  JSONMap answer;
  answer["instance_proof"] = app.proof;
  answer["token"] = app.token;
  answer["version"] = kVersionLabel;
  jsonResp(ex.res, 200, JSON(answer));
}

void handleDiagnostics(Store& store, Exchange& ex) {
  Result<SupportDiagnostics> d = buildSupportDiagnostics(store);
  if (!d.ok()) {
    errorResp(ex.res, 500, d.error());
    return;
  }
  const SupportDiagnostics& v = d.value();
  JSON answer;
  answer["version"] = v.version;
  answer["platform"] = v.platform;
  answer["sqlite_ok"] = v.sqlite_ok;
  answer["backup_count"] = v.backup_count;
  answer["checked_at"] = v.checked_at;
  jsonResp(ex.res, 200, answer);
}
