#include "pipeline/manual_leads.h"

#include "calling/dnc_index.h"
#include "calling/lead_records.h"
#include "http/json_fields.h"
#include "pipeline/handler_support.h"
#include "storage/search_index.h"
#include "util/text.h"
#include "util/time_format.h"

namespace {

constexpr const char* kDefaultListSource = "手入力（名刺等）";
constexpr const char* kNameMissing = "企業名・屋号を入力してください";
constexpr const char* kPhoneOrAddressMissing =
    "電話番号か住所のどちらかを入力してください（重複防止のため）";
constexpr const char* kExactDuplicate =
    "この企業は登録済みです（企業名・電話番号・住所が一致）。二重登録を防ぐため保存しませんでした";
constexpr const char* kInsertIgnored = "同じ企業が登録済みです。内容を確認してください";
constexpr const char* kIdLookupFailed = "登録企業IDの確認に失敗しました: ";
constexpr const char* kUnreadable = "入力内容を読み取れません: ";
constexpr const char* kMoreThanOneValue =
    "入力内容の形式が正しくありません（JSONは1件のみ送信してください）";

std::string possibleDuplicateMessage(const std::string& name, const std::string& phone) {
  return "重複の可能性があります：既存企業「" + name + "」（電話：" + phone +
         "）。登録する場合は内容を確認してください";
}

struct TextField {
  const char* key;
  std::string ManualLeadInput::*member;
  const char* label;
  size_t limit;  // characters
};

const TextField kTextFields[] = {
    {"name", &ManualLeadInput::name, "企業名", 200},
    {"trade_name", &ManualLeadInput::trade_name, "屋号", 200},
    {"phone", &ManualLeadInput::phone, "電話番号", 50},
    {"address", &ManualLeadInput::address, "住所", 500},
    {"industry", &ManualLeadInput::industry, "業種", 120},
    {"contact_name", &ManualLeadInput::contact_name, "担当者名", 150},
    {"representative_name", &ManualLeadInput::representative_name, "代表者名", 150},
    {"representative_mobile", &ManualLeadInput::representative_mobile, "代表者携帯", 50},
    {"email", &ManualLeadInput::email, "メール", 254},
    {"fax", &ManualLeadInput::fax, "FAX", 50},
    {"website", &ManualLeadInput::website, "公式サイト", 512},
    {"memo", &ManualLeadInput::memo, "メモ", 3000},
    {"corporate_number", &ManualLeadInput::corporate_number, "法人番号", 13},
    {"list_source", &ManualLeadInput::list_source, "リスト入手元", 150},
};

Lead leadFromInput(const ManualLeadInput& in) {
  Lead l;
  l.name = in.name;
  l.trade_name = in.trade_name;
  l.phone = in.phone;
  l.industry = in.industry;
  l.address = in.address;
  l.contact_name = in.contact_name;
  l.representative_name = in.representative_name;
  l.representative_mobile = in.representative_mobile;
  l.email = in.email;
  l.fax = in.fax;
  l.website = in.website;
  l.memo = in.memo;
  l.corporate_number = in.corporate_number;
  l.list_source = in.list_source;
  l.status = kStatusNotCalled;
  l.do_not_call = in.do_not_call;
  l.import_key = importKey(in.name, in.phone, in.address);
  return l;
}

// The first stored lead, in table order, with the same name (normalised) or the
// same phone digits: a scan of every lead, so each row is compared in place,
// without a copy and without normalising it.
Result<std::optional<std::pair<std::string, std::string>>> firstPossibleDuplicateLocked(
    NativeConn& db, const ManualLeadInput& in) {
  std::string name = normalize(in.name);
  std::string digits = onlyDigits(in.phone);
  Result<Statement> scan = db.prepare("SELECT name, phone FROM leads ORDER BY id");
  if (!scan.ok()) return scan.error();
  for (;;) {
    Result<bool> stepped = scan.value().step();
    if (!stepped.ok()) return stepped.error();
    if (!stepped.value()) return std::optional<std::pair<std::string, std::string>>();
    std::string_view leadName = scan.value().text(0);
    std::string_view leadPhone = scan.value().text(1);
    bool samePhone = !digits.empty() && sameDigits(leadPhone, digits);
    if (samePhone || normalizedEquals(leadName, name)) {
      return std::optional(std::make_pair(std::string(leadName), std::string(leadPhone)));
    }
  }
}

}  // namespace

ManualLeadInput trimmedManualLead(ManualLeadInput in) {
  for (const TextField& f : kTextFields) in.*f.member = trimSpace(in.*f.member);
  if (in.list_source.empty()) in.list_source = kDefaultListSource;
  return in;
}

Status validateManualLead(const ManualLeadInput& in) {
  for (const TextField& f : kTextFields) {
    const std::string& value = in.*f.member;
    if (!validUTF8(value)) return Error(std::string(f.label) + "に不正な文字があります");
    if (codePointCount(value) > f.limit) {
      return Error(std::string(f.label) + "は" + std::to_string(f.limit) +
                   "文字以内にしてください");
    }
  }
  if (in.name.empty()) return Error(kNameMissing);
  if (in.phone.empty() && in.address.empty()) return Error(kPhoneOrAddressMissing);
  return OkStatus();
}

Result<ManualLeadInput> decodeManualLeadInput(const JSON& body) {
  static const std::vector<std::string> kKeys = [] {
    std::vector<std::string> keys = {"do_not_call", "confirm_possible_duplicate"};
    for (const TextField& f : kTextFields) keys.push_back(f.key);
    return keys;
  }();
  if (!body.is_object()) return unmarshalError(body, "object");
  Status known = rejectUnknownKeys(body, kKeys);
  if (!known.ok()) return known.error();
  ManualLeadInput in;
  JSONFields fields(body);
  for (const TextField& f : kTextFields) fields.text(f.key, in.*f.member);
  fields.boolean("do_not_call", in.do_not_call)
      .boolean("confirm_possible_duplicate", in.confirm_possible_duplicate);
  if (!fields.status().ok()) return fields.status().error();
  return in;
}

Result<std::string> Store::AddManualLead(const ManualLeadInput& input) {
  ManualLeadInput in = trimmedManualLead(input);
  Status valid = validateManualLead(in);
  if (!valid.ok()) return valid.error();
  Lead lead = leadFromInput(in);

  std::lock_guard<std::mutex> lock(mu);
  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(db);
  if (!tx.ok()) return tx.error();
  Result<int64_t> exact =
      scalar("SELECT count(*) FROM leads WHERE import_key = ?", {lead.import_key});
  if (!exact.ok()) return exact.error();
  if (exact.value() > 0) return Error(kExactDuplicate);
  if (!in.confirm_possible_duplicate) {
    auto possible = firstPossibleDuplicateLocked(db, in);
    if (!possible.ok()) return possible.error();
    if (possible.value()) {
      return Error(possibleDuplicateMessage(possible.value()->first, possible.value()->second));
    }
  }
  Result<int64_t> inserted = insertLead(db, lead);
  if (!inserted.ok()) return inserted.error();
  if (inserted.value() == 0) return Error(kInsertIgnored);
  Result<Rows> idRows = db.Query("SELECT id FROM leads WHERE import_key = ?", {lead.import_key});
  if (!idRows.ok()) return idRows.error().prefixed(kIdLookupFailed);
  if (idRows.value().empty()) return Error(std::string(kIdLookupFailed) + "no rows in result set");
  std::string id = dbtext(idRows.value().front(), 0);
  Result<int64_t> source = db.Exec(
      "INSERT OR IGNORE INTO lead_import_sources(lead_id, source_name, acquired_on, imported_at) "
      "VALUES (?, ?, '', ?)",
      {id, lead.list_source, nowISO()});
  if (!source.ok()) return source.error();
  if (in.do_not_call) {
    Status blocked = addBlockedNumberLocked(db, in.phone);
    if (!blocked.ok()) return blocked.error();
  }
  if (Status s = refreshLeadSearchLocked(*this, {id}); !s.ok()) return s.error();
  Status committed = tx.value()->commit();
  if (!committed.ok()) return committed.error();
  return id;
}

void handleManualLead(Store& store, Exchange& ex) {
  Result<JSON> body = decodeSingleJSONBody(ex);
  if (!body.ok() && body.error().is(kExtraJSONValue)) {
    return errorResp(ex.res, 400, kMoreThanOneValue);
  }
  if (!body.ok()) return errorResp(ex.res, 400, body.error().prefixed(kUnreadable));
  Result<ManualLeadInput> input = decodeManualLeadInput(body.value());
  if (!input.ok()) return errorResp(ex.res, 400, input.error().prefixed(kUnreadable));
  Result<std::string> id = store.AddManualLead(input.value());
  if (!id.ok()) return errorResp(ex.res, 409, id.error());
  JSON answer;
  answer["id"] = id.value();
  answer["created"] = true;
  jsonResp(ex.res, 201, answer);
}
