#include "pipeline/lead_people.h"

#include <vector>

#include "calling/lead_records.h"
#include "http/json_fields.h"
#include "pipeline/handler_support.h"
#include "storage/search_index.h"
#include "util/integer_text.h"
#include "util/text.h"
#include "util/time_format.h"

namespace {

constexpr const char* kBadLeadID = "企業IDが不正です";
constexpr const char* kLeadMissing = "企業が見つかりません";
constexpr const char* kContactEditMissing = "連絡先変更内容が不足しています";
constexpr const char* kContactChanged =
    "別の操作で連絡先情報が更新されています。再表示してください";
constexpr const char* kPeopleValuesMissing = "代表者名と担当者名の変更前後の値が必要です";
constexpr const char* kNameTooLong = "氏名は150文字以内です";
constexpr const char* kNameControlChar = "氏名に制御文字を入力できません";
constexpr const char* kPeopleChanged = "別の操作で氏名が変更されました。画面を読み直してください";

constexpr size_t kContactDetailLimit = 512;
constexpr size_t kPersonNameLimit = 150;

// One editable lead field: its key (also the column name, never taken from a
// request) and where the Lead record holds it.
struct LeadField {
  const char* key;
  std::string Lead::*member;
};

const LeadField kContactFields[] = {
    {"email", &Lead::email}, {"fax", &Lead::fax}, {"website", &Lead::website}};
const LeadField kPeopleFields[] = {{"representative_name", &Lead::representative_name},
                                   {"contact_name", &Lead::contact_name}};

struct FieldChange {
  const LeadField* field;
  std::string value;  // trimmed, as it will be stored
};

bool isControlChar(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

Result<std::optional<Lead>> readLeadLocked(NativeConn& db, int64_t id) {
  Result<Rows> rows =
      db.Query(std::string("SELECT ") + kLeadColumns + " FROM leads WHERE id = ? LIMIT 1", {id});
  if (!rows.ok()) return rows.error();
  if (rows.value().size() != 1) return std::optional<Lead>();
  return std::optional<Lead>(leadFromRow(rows.value().front()));
}

// Writes the fields that really change, each with its history row, in one
// transaction, and moves them into `lead`. Nothing to change writes nothing.
Status writeChangesLocked(Store& store, Lead& lead, int64_t leadID,
                          const std::vector<FieldChange>& changes, const char* origin) {
  NativeConn& db = store.db;
  std::vector<const FieldChange*> real;
  for (const FieldChange& c : changes) {
    if (lead.*(c.field->member) != c.value) real.push_back(&c);
  }
  if (real.empty()) return OkStatus();
  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(db);
  if (!tx.ok()) return tx.error();
  std::string changedAt = nowISO();
  for (const FieldChange* c : real) {
    Result<int64_t> updated = db.Exec(
        std::string("UPDATE leads SET ") + c->field->key + " = ? WHERE id = ?", {c->value, leadID});
    if (!updated.ok()) return updated.error();
    Result<int64_t> logged = db.Exec(
        "INSERT INTO lead_field_changes(lead_id, field_name, old_value, new_value, origin, "
        "changed_at) VALUES (?, ?, ?, ?, ?, ?)",
        {leadID, c->field->key, lead.*(c->field->member), c->value, origin, changedAt});
    if (!logged.ok()) return logged.error();
  }
  if (Status s = refreshLeadSearchLocked(store, {leadID}); !s.ok()) return s;
  Status committed = tx.value()->commit();
  if (!committed.ok()) return committed;
  for (const FieldChange* c : real) lead.*(c->field->member) = c->value;
  return OkStatus();
}

struct FieldEditRequest {
  std::string leadID;
  std::optional<FieldValues> expected;
  std::optional<FieldValues> next;
};

// `expected` or `next`: absent or null gives std::nullopt; every value must be text.
Result<std::optional<FieldValues>> decodeFieldValues(const char* key, const JSON& value) {
  if (value.is_null()) return std::optional<FieldValues>();
  if (!value.is_object()) {
    return unmarshalError(value, std::string("field ") + key + " of type map[string]string");
  }
  FieldValues values;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!it->is_string()) {
      return unmarshalError(*it, std::string("field ") + key + " of type string");
    }
    values[it.key()] = it->get<std::string>();
  }
  return std::optional<FieldValues>(std::move(values));
}

Result<FieldEditRequest> decodeFieldEdit(Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return body.error();
  FieldEditRequest r;
  JSON expected, next;
  Status read = JSONFields(body.value())
                    .text("lead_id", r.leadID)
                    .raw("expected", expected)
                    .raw("next", next)
                    .status();
  if (!read.ok()) return read.error();
  Result<std::optional<FieldValues>> e = decodeFieldValues("expected", expected);
  if (!e.ok()) return e.error();
  Result<std::optional<FieldValues>> n = decodeFieldValues("next", next);
  if (!n.ok()) return n.error();
  r.expected = std::move(e.value());
  r.next = std::move(n.value());
  return r;
}

void answerLead(Exchange& ex, const Result<Lead>& lead) {
  if (!lead.ok()) return errorResp(ex.res, 409, lead.error());
  JSON answer;
  answer["lead"] = leadJSON(lead.value());
  jsonResp(ex.res, 200, answer);
}

}  // namespace

Result<std::string> validateContactDetail(const std::string& key, const std::string& value) {
  std::string trimmed = trimSpace(value);
  if (codePointCount(trimmed) > kContactDetailLimit) {
    return Error(key + " は512文字以内で入力してください");
  }
  return trimmed;
}

Result<std::string> validatePersonName(const std::string& name) {
  std::string trimmed = trimSpace(name);
  if (codePointCount(trimmed) > kPersonNameLimit) return Error(kNameTooLong);
  for (size_t i = 0; i < trimmed.size();) {
    if (isControlChar(decodeUTF8(trimmed, i))) return Error(kNameControlChar);
  }
  return trimmed;
}

Result<Lead> Store::SaveContactDetails(const std::string& leadID, const FieldValues& expected,
                                       const FieldValues& next) {
  std::lock_guard<std::mutex> lock(mu);
  std::optional<int64_t> id = parseInt64(leadID);
  if (!id) return Error(kBadLeadID);
  Result<std::optional<Lead>> stored = readLeadLocked(db, *id);
  if (!stored.ok()) return stored.error();
  if (!stored.value()) return Error(kLeadMissing);
  Lead lead = std::move(*stored.value());
  std::vector<FieldChange> changes;
  for (const LeadField& f : kContactFields) {
    auto shown = expected.find(f.key);
    if (shown == expected.end()) return Error(std::string(f.key) + " の変更前値が必要です");
    auto wanted = next.find(f.key);
    if (wanted == next.end()) return Error(std::string(f.key) + " の変更後値が必要です");
    if (shown->second != lead.*f.member) return Error(kContactChanged);
    Result<std::string> value = validateContactDetail(f.key, wanted->second);
    if (!value.ok()) return value.error();
    changes.push_back({&f, std::move(value.value())});
  }
  Status written = writeChangesLocked(*this, lead, *id, changes, kContactDetailsOrigin);
  if (!written.ok()) return written.error();
  return lead;
}

Result<Lead> Store::SaveLeadPeople(const std::string& leadID, const FieldValues& expected,
                                   const FieldValues& next) {
  std::optional<int64_t> id = parseInt64(leadID);
  if (!id || *id < 1) return Error(kBadLeadID);
  std::vector<FieldChange> changes;
  for (const LeadField& f : kPeopleFields) {
    auto wanted = next.find(f.key);
    if (!expected.count(f.key) || wanted == next.end()) return Error(kPeopleValuesMissing);
    Result<std::string> name = validatePersonName(wanted->second);
    if (!name.ok()) return name.error();
    changes.push_back({&f, std::move(name.value())});
  }

  std::lock_guard<std::mutex> lock(mu);
  Result<std::optional<Lead>> stored = readLeadLocked(db, *id);
  if (!stored.ok()) return stored.error();
  if (!stored.value()) return Error(kLeadMissing);
  Lead lead = std::move(*stored.value());
  for (const LeadField& f : kPeopleFields) {
    if (expected.at(f.key) != lead.*f.member) return Error(kPeopleChanged);
  }
  Status written = writeChangesLocked(*this, lead, *id, changes, kLeadPeopleOrigin);
  if (!written.ok()) return written.error();
  return lead;
}

void handleContactDetails(Store& store, Exchange& ex) {
  Result<FieldEditRequest> r = decodeFieldEdit(ex);
  if (!r.ok()) return errorResp(ex.res, 400, r.error());
  if (!r.value().expected || !r.value().next) return errorResp(ex.res, 400, kContactEditMissing);
  answerLead(ex, store.SaveContactDetails(r.value().leadID, *r.value().expected, *r.value().next));
}

void handleLeadPeople(Store& store, Exchange& ex) {
  Result<FieldEditRequest> r = decodeFieldEdit(ex);
  if (!r.ok()) return errorResp(ex.res, 400, r.error());
  answerLead(ex, store.SaveLeadPeople(r.value().leadID, r.value().expected.value_or(FieldValues{}),
                                      r.value().next.value_or(FieldValues{})));
}
