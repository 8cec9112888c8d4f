#include "pipeline/talk_scripts.h"

#include "http/json_fields.h"
#include "storage/schema.h"
#include "util/text.h"

namespace {

constexpr const char* kBadScript = "トーク番号または文章の長さが不正です（最大3000文字）";
constexpr size_t kMaxScriptLength = 3000;

void postScript(Store& store, Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  int64_t id = 0;
  std::string text;
  Status read = JSONFields(body.value()).integer("id", id).text("body", text).status();
  if (!read.ok()) return errorResp(ex.res, 400, read.error());
  Status saved = store.SaveScript(id, text);
  if (!saved.ok()) return errorResp(ex.res, 400, saved.error());
  JSON answer;
  answer["saved"] = true;
  jsonResp(ex.res, 200, answer);
}

}  // namespace

Status validateScript(int64_t id, const std::string& body) {
  if (id < 0 || id >= kScriptSlots || codePointCount(body) > kMaxScriptLength) {
    return Error(kBadScript);
  }
  return OkStatus();
}

Result<std::vector<std::string>> Store::Scripts() {
  std::vector<std::string> scripts(kDefaultScripts, kDefaultScripts + kScriptSlots);
  std::lock_guard<std::mutex> lock(mu);
  Result<Rows> rows =
      db.Query("SELECT id, body FROM scripts WHERE id >= 0 AND id < ?", {kScriptSlots});
  if (!rows.ok()) return rows.error();
  for (const Row& r : rows.value()) scripts[static_cast<size_t>(dbint(r, 0))] = dbtext(r, 1);
  return scripts;
}

Status Store::SaveScript(int64_t id, const std::string& body) {
  Status valid = validateScript(id, body);
  if (!valid.ok()) return valid;
  std::lock_guard<std::mutex> lock(mu);
  Result<int64_t> saved = db.Exec(
      "INSERT INTO scripts(id, body) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET body = "
      "excluded.body",
      {id, body});
  if (!saved.ok()) return saved.error();
  return OkStatus();
}

void handleScripts(Store& store, Exchange& ex) {
  if (ex.method() == "POST") return postScript(store, ex);
  Result<std::vector<std::string>> scripts = store.Scripts();
  if (!scripts.ok()) return errorResp(ex.res, 500, scripts.error());
  JSON answer;
  answer["items"] = scripts.value();
  jsonResp(ex.res, 200, answer);
}
