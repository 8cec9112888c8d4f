#include "calling/metrics_config.h"

#include <algorithm>
#include <set>

#include "http/json_fields.h"
#include "calling/lead_records.h"
#include "util/time_format.h"

const Error kMetricsConfigChanged =
    Error::Fixed("有効コールの定義が別画面で変更されました。画面を更新してから再設定してください");

namespace {

constexpr const char* kInvalidResults = "有効コールの定義に不正な結果が含まれています";
constexpr const char* kNoResults = "有効コールに該当する結果を1つ以上選択してください";

Status validateValidResults(const std::vector<std::string>& results) {
  std::set<std::string> seen;
  for (const std::string& r : results) {
    if (!isCallResult(r) || !seen.insert(r).second) return Error(kInvalidResults);
  }
  if (results.empty()) return Error(kNoResults);
  return OkStatus();
}

Result<std::vector<std::string>> parseStoredResults(const std::string& text) {
  JSON parsed = JSON::parse(text, nullptr, false);
  if (parsed.is_discarded()) return Error("stored valid_results is not JSON");
  std::vector<std::string> results;
  if (parsed.is_null()) return results;
  if (!parsed.is_array()) return Error("stored valid_results is not a JSON array");
  for (const JSON& item : parsed) {
    if (!item.is_string()) return Error("stored valid_results holds a non-text entry");
    results.push_back(item.get<std::string>());
  }
  return results;
}

Result<MetricsConfig> decodeMetricsConfig(const JSON& body) {
  MetricsConfig c;
  std::string ignoredText;
  bool ignoredFlag = false;
  Status st = JSONFields(body)
                  .texts("valid_results", c.valid_results)
                  .integer("revision", c.revision)
                  .text("updated_at", ignoredText)
                  .boolean("configured", ignoredFlag)
                  .status();
  if (!st.ok()) return st.error();
  return c;
}

}  // namespace

JSON metricsConfigJSON(const MetricsConfig& c) {
  JSON j;
  j["valid_results"] = c.valid_results;  // [] when empty
  j["revision"] = c.revision;
  j["updated_at"] = c.updated_at;
  j["configured"] = c.configured;
  return j;
}

Result<MetricsConfig> metricsConfigLocked(Store& store) {
  Result<Rows> rows = store.db.Query(
      "SELECT valid_results, revision, updated_at FROM call_metric_settings WHERE id = 1");
  if (!rows.ok()) return rows.error();
  MetricsConfig c;
  if (rows.value().empty()) return c;
  const Row& r = rows.value().front();
  Result<std::vector<std::string>> results = parseStoredResults(dbtext(r, 0));
  if (!results.ok()) return results.error();
  c.valid_results = std::move(results.value());
  c.revision = dbint(r, 1);
  c.updated_at = dbtext(r, 2);
  c.configured = true;
  return c;
}

Result<MetricsConfig> LoadMetricsConfig(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  return metricsConfigLocked(store);
}

Result<MetricsConfig> SaveMetricsConfig(Store& store, const MetricsConfig& input) {
  Status valid = validateValidResults(input.valid_results);
  if (!valid.ok()) return valid.error();

  std::lock_guard<std::mutex> lock(store.mu);
  Result<MetricsConfig> stored = metricsConfigLocked(store);
  if (!stored.ok()) return stored.error();
  if (input.revision != stored.value().revision) return kMetricsConfigChanged;

  MetricsConfig saved;
  saved.valid_results = input.valid_results;
  saved.revision = stored.value().revision + 1;
  saved.updated_at = nowISO();
  saved.configured = true;
  std::string list = JSON(saved.valid_results).dump();

  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(store.db);
  if (!tx.ok()) return tx.error();
  Result<int64_t> written = store.db.Exec(
      "INSERT INTO call_metric_settings(id, valid_results, revision, updated_at) "
      "VALUES (1, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET valid_results = excluded.valid_results, "
      "revision = excluded.revision, updated_at = excluded.updated_at",
      {list, saved.revision, saved.updated_at});
  if (!written.ok()) return written.error();
  Result<int64_t> logged = store.db.Exec(
      "INSERT INTO call_metric_setting_history(valid_results, changed_at) VALUES (?, ?)",
      {list, saved.updated_at});
  if (!logged.ok()) return logged.error();
  Status committed = tx.value()->commit();
  if (!committed.ok()) return committed.error();
  return saved;
}

void handleMetricsConfig(Store& store, Exchange& ex) {
  if (ex.method() == "GET") {
    Result<MetricsConfig> c = LoadMetricsConfig(store);
    if (!c.ok()) return errorResp(ex.res, 500, c.error());
    return jsonResp(ex.res, 200, metricsConfigJSON(c.value()));
  }
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  Result<MetricsConfig> input = decodeMetricsConfig(body.value());
  if (!input.ok()) return errorResp(ex.res, 400, input.error());
  Result<MetricsConfig> saved = SaveMetricsConfig(store, input.value());
  if (!saved.ok()) {
    return errorResp(ex.res, saved.error().is(kMetricsConfigChanged) ? 409 : 400, saved.error());
  }
  jsonResp(ex.res, 200, metricsConfigJSON(saved.value()));
}
