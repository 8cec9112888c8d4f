#include "phonelink/optional_dial.h"

#include <re2/re2.h>

#include "calling/lead_records.h"
#include "http/json_fields.h"
#include "phonelink/dial_number.h"
#include "util/private_file.h"

namespace {

const char* const kPrefsUnreadable = "発信方式の設定を読み取れません: ";

JSON modeAnswer(const std::string& mode) {
  JSONMap answer;
  answer["mode"] = mode;
  return JSON(answer);
}

}  // namespace

bool validDialMode(const std::string& mode) {
  return mode == kDialModeManual || mode == kDialModeExternal;
}

Result<std::string> OptionalDialStore::Load() {
  std::lock_guard<std::mutex> lock(mu);
  Result<FileRead> file = readWholeFile(filepath);
  if (!file.ok()) return file.error();
  if (file.value().missing) return std::string(kDialModeManual);
  JSON decoded;
  try {
    decoded = JSON::parse(file.value().content);
  } catch (const nlohmann::json::parse_error&) {
    return Error(std::string(kPrefsUnreadable) + "invalid JSON");
  }
  OptionalDialPrefs prefs;
  Status fields = JSONFields(decoded).text("mode", prefs.Mode).status();
  if (!fields.ok()) return fields.error().prefixed(kPrefsUnreadable);
  return validDialMode(prefs.Mode) ? prefs.Mode : std::string(kDialModeManual);
}

Status OptionalDialStore::Save(const std::string& mode) {
  if (!validDialMode(mode)) return Error("発信方式が不正です");
  JSON content;
  content["mode"] = mode;
  std::lock_guard<std::mutex> lock(mu);
  return writePrivateFileAtomic(filepath, content.dump() + "\n");
}

Result<DialPreparation> PrepareExternalDial(Store& store, const std::string& id) {
  static const RE2 idPattern("^[0-9]{1,18}$");
  if (!RE2::FullMatch(id, idPattern)) return Error("企業IDが不正です");
  Result<std::optional<LeadView>> view = Get(store, id);
  if (!view.ok()) return view.error();
  if (!view.value()) return Error("企業が見つかりません");
  const LeadView& v = *view.value();
  if (v.lead.do_not_call || v.lead.status == "架電禁止" || v.blocked_number) {
    return Error("架電禁止番号です");
  }
  std::string number = digitsAndPlus(v.lead.phone);
  if (!dialableNumber(number)) return Error("有効な発信番号がありません");
  return DialPreparation{v.lead.id, v.lead.name, number, "tel:" + number};
}

void handleDialMode(OptionalDialStore& prefs, Exchange& ex) {
  if (ex.method() == "GET") {
    Result<std::string> mode = prefs.Load();
    if (!mode.ok()) return errorResp(ex.res, 500, mode.error());
    return jsonResp(ex.res, 200, modeAnswer(mode.value()));
  }
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  OptionalDialPrefs wanted;
  Status fields = JSONFields(body.value()).text("mode", wanted.Mode).status();
  if (!fields.ok()) return errorResp(ex.res, 400, fields.error());
  Status saved = prefs.Save(wanted.Mode);
  if (!saved.ok()) return errorResp(ex.res, 400, saved.error());
  jsonResp(ex.res, 200, modeAnswer(wanted.Mode));
}

void handleDialPrepare(Store& store, Exchange& ex) {
  Result<DialPreparation> prepared = PrepareExternalDial(store, ex.query("id"));
  if (!prepared.ok()) return errorResp(ex.res, 400, prepared.error());
  const DialPreparation& p = prepared.value();
  JSONMap answer;
  answer["lead_id"] = p.lead_id;
  answer["name"] = p.name;
  answer["number"] = p.number;
  answer["uri"] = p.uri;
  jsonResp(ex.res, 200, JSON(answer));
}
