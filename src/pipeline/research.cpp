#include "pipeline/research.h"

#include <algorithm>

#include "http/json_fields.h"
#include "pipeline/handler_support.h"
#include "storage/search_index.h"
#include "util/integer_text.h"
#include "util/text.h"
#include "util/time_format.h"

const Error kResearchLeadMissing = Error::Fixed("対象企業が見つかりません");
const Error kResearchConflict = Error::Fixed(
    "情報収集項目が別画面で更新されています。最新情報を読み込んでから再編集してください");

namespace {

constexpr const char* kBadRequest = "不正な保存要求です";
constexpr const char* kTooManySections = "商材は15種類以内にしてください";
constexpr const char* kNotesTooLong = "共通メモは5000文字以内にしてください";
constexpr const char* kBadSectionID = "商材の識別子が不正です";
constexpr const char* kBadSectionTitle = "商材名は1〜80文字で入力してください";
constexpr const char* kTooManyFields = "1商材の入力項目は30件以内にしてください";
constexpr const char* kBadFieldID = "項目の識別子が不正です";
constexpr const char* kBadLabel = "項目名は1〜80文字で入力してください";
constexpr const char* kValueTooLong = "項目ごとの内容は2500文字以内にしてください";
constexpr const char* kPayloadTooLarge = "情報収集データは128KB以内にしてください";
constexpr const char* kUnreadablePayload = "情報収集データを読めません: ";
constexpr const char* kBadLeadID = "企業IDが不正です";
constexpr const char* kLeadIDMismatch = "企業IDが一致しません";
constexpr const char* kUnreadableBody = "データを読み取れません: ";

constexpr size_t kMaxSections = 15;
constexpr size_t kMaxFields = 30;
constexpr size_t kMaxNotes = 5000;
constexpr size_t kMaxName = 80;
constexpr size_t kMaxValue = 2500;
constexpr size_t kMaxPayloadBytes = 131072;
constexpr size_t kMaxLeadIDDigits = 18;

// Section and field ids: 8 to 80 bytes without blanks or line breaks (the browser
// makes them as UUIDs).
bool validItemID(const std::string& id) {
  return id.size() >= 8 && id.size() <= 80 && id.find_first_of(" \t\r\n") == std::string::npos;
}

bool contains(const std::vector<std::string>& seen, const std::string& id) {
  return std::find(seen.begin(), seen.end(), id) != seen.end();
}

// A JSON array of records; null gives an empty list, a null item a default record.
template <typename T>
Status decodeList(const JSON& list, const char* key, std::vector<T>& out,
                  Result<T> (*decodeItem)(const JSON&)) {
  out.clear();
  if (list.is_null()) return OkStatus();
  if (!list.is_array()) {
    return unmarshalError(list, std::string("field ") + key + " of type array");
  }
  for (const JSON& item : list) {
    Result<T> decoded = decodeItem(item);
    if (!decoded.ok()) return decoded.error();
    out.push_back(std::move(decoded.value()));
  }
  return OkStatus();
}

Result<ResearchField> decodeField(const JSON& v) {
  ResearchField f;
  Status st = JSONFields(v).text("id", f.id).text("label", f.label).text("value", f.value).status();
  if (!st.ok()) return st.error();
  return f;
}

Result<ResearchSection> decodeSection(const JSON& v) {
  ResearchSection s;
  JSON fields;
  Status st = JSONFields(v)
                  .text("id", s.id)
                  .text("product", s.product)
                  .text("title", s.title)
                  .raw("fields", fields)
                  .status();
  if (!st.ok()) return st.error();
  Status listed = decodeList(fields, "fields", s.fields, &decodeField);
  if (!listed.ok()) return listed.error();
  return s;
}

Status validateSection(ResearchSection& s) {
  if (codePointCount(s.product) > kMaxName || codePointCount(s.title) > kMaxName ||
      trimSpace(s.title).empty()) {
    return Error(kBadSectionTitle);
  }
  if (s.fields.size() > kMaxFields) return Error(kTooManyFields);
  std::vector<std::string> fieldIDs;
  for (ResearchField& f : s.fields) {
    if (!validItemID(f.id) || contains(fieldIDs, f.id)) return Error(kBadFieldID);
    fieldIDs.push_back(f.id);
    f.label = trimSpace(f.label);
    size_t labelLength = codePointCount(f.label);
    if (labelLength < 1 || labelLength > kMaxName) return Error(kBadLabel);
    if (codePointCount(f.value) > kMaxValue) return Error(kValueTooLong);
  }
  return OkStatus();
}

// The stored form: notes and sections only; the row holds lead, revision and time.
std::string payloadOf(const LeadResearch& doc) {
  LeadResearch stored;
  stored.general_notes = doc.general_notes;
  stored.sections = doc.sections;
  return researchJSON(stored).dump(-1, ' ', false, JSON::error_handler_t::replace);
}

// The lead's document; the caller holds the Store mutex.
Result<LeadResearch> getResearchLocked(Store& store, int64_t leadID) {
  Result<int64_t> leads = store.scalar("SELECT count(*) FROM leads WHERE id = ?", {leadID});
  if (!leads.ok()) return leads.error();
  if (leads.value() == 0) return kResearchLeadMissing;
  Result<Rows> rows = store.db.Query(
      "SELECT revision, updated_at, payload FROM lead_research WHERE lead_id = ?", {leadID});
  if (!rows.ok()) return rows.error();
  LeadResearch doc;
  if (!rows.value().empty()) {
    const Row& r = rows.value().front();
    Result<JSON> payload = parseJSONText(dbtext(r, 2));
    if (!payload.ok()) return payload.error().prefixed(kUnreadablePayload);
    Result<LeadResearch> decoded = decodeResearch(payload.value());
    if (!decoded.ok()) return decoded.error().prefixed(kUnreadablePayload);
    doc = std::move(decoded.value());
    doc.revision = dbint(r, 0);
    doc.updated_at = dbtext(r, 1);
  }
  doc.lead_id = std::to_string(leadID);
  return doc;
}

bool validPathLeadID(const std::string& text) {
  return !text.empty() && text.size() <= kMaxLeadIDDigits &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

void answerResearch(Exchange& ex, const Result<LeadResearch>& doc, int otherStatus) {
  if (doc.ok()) return jsonResp(ex.res, 200, researchJSON(doc.value()));
  int status = doc.error().is(kResearchLeadMissing) ? 404
               : doc.error().is(kResearchConflict)  ? 409
                                                    : otherStatus;
  errorResp(ex.res, status, doc.error());
}

void putResearch(Store& store, Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return errorResp(ex.res, 400, body.error().prefixed(kUnreadableBody));
  std::optional<LeadResearch> doc;
  if (!body.value().is_null()) {
    Result<LeadResearch> decoded = decodeResearch(body.value());
    if (!decoded.ok()) return errorResp(ex.res, 400, decoded.error().prefixed(kUnreadableBody));
    if (!decoded.value().lead_id.empty() && decoded.value().lead_id != ex.rest) {
      return errorResp(ex.res, 400, kLeadIDMismatch);
    }
    doc = std::move(decoded.value());
  }
  answerResearch(ex, store.SaveResearch(ex.rest, doc), 400);
}

}  // namespace

JSON researchJSON(const LeadResearch& doc) {
  JSON sections = JSON::array();
  for (const ResearchSection& s : doc.sections) {
    JSON fields = JSON::array();
    for (const ResearchField& f : s.fields) {
      JSON field;
      field["id"] = f.id;
      field["label"] = f.label;
      field["value"] = f.value;
      fields.push_back(std::move(field));
    }
    JSON section;
    section["id"] = s.id;
    section["product"] = s.product;
    section["title"] = s.title;
    section["fields"] = std::move(fields);
    sections.push_back(std::move(section));
  }
  JSON j;
  j["lead_id"] = doc.lead_id;
  j["revision"] = doc.revision;
  j["updated_at"] = doc.updated_at;
  j["general_notes"] = doc.general_notes;
  j["sections"] = std::move(sections);
  return j;
}

Result<LeadResearch> decodeResearch(const JSON& value) {
  LeadResearch doc;
  JSON sections;
  Status st = JSONFields(value)
                  .text("lead_id", doc.lead_id)
                  .integer("revision", doc.revision)
                  .text("updated_at", doc.updated_at)
                  .text("general_notes", doc.general_notes)
                  .raw("sections", sections)
                  .status();
  if (!st.ok()) return st.error();
  Status listed = decodeList(sections, "sections", doc.sections, &decodeSection);
  if (!listed.ok()) return listed.error();
  return doc;
}

Status validateResearch(LeadResearch& doc) {
  if (doc.sections.size() > kMaxSections) return Error(kTooManySections);
  if (codePointCount(doc.general_notes) > kMaxNotes) return Error(kNotesTooLong);
  std::vector<std::string> sectionIDs;
  for (ResearchSection& s : doc.sections) {
    if (!validItemID(s.id) || contains(sectionIDs, s.id)) return Error(kBadSectionID);
    sectionIDs.push_back(s.id);
    Status section = validateSection(s);
    if (!section.ok()) return section;
  }
  return OkStatus();
}

Result<LeadResearch> Store::GetResearch(const std::string& leadID) {
  std::optional<int64_t> id = parseInt64(leadID);
  if (!id) return kResearchLeadMissing;
  std::lock_guard<std::mutex> lock(mu);
  return getResearchLocked(*this, *id);
}

Result<LeadResearch> Store::SaveResearch(const std::string& leadID,
                                         const std::optional<LeadResearch>& document) {
  if (!document || document->revision < 0) return Error(kBadRequest);
  LeadResearch doc = *document;
  Status valid = validateResearch(doc);
  if (!valid.ok()) return valid.error();
  std::string payload = payloadOf(doc);
  if (payload.size() > kMaxPayloadBytes) return Error(kPayloadTooLarge);
  std::optional<int64_t> id = parseInt64(leadID);
  if (!id) return kResearchLeadMissing;

  std::lock_guard<std::mutex> lock(mu);
  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(db);
  if (!tx.ok()) return tx.error();
  Result<LeadResearch> current = getResearchLocked(*this, *id);
  if (!current.ok()) return current.error();
  if (current.value().revision != doc.revision) return kResearchConflict;
  doc.lead_id = current.value().lead_id;
  doc.revision = current.value().revision + 1;
  doc.updated_at = nowISOFraction();
  Result<int64_t> written = db.Exec(
      "INSERT INTO lead_research(lead_id, revision, updated_at, payload) VALUES (?, ?, ?, ?) "
      "ON CONFLICT(lead_id) DO UPDATE SET revision = excluded.revision, "
      "updated_at = excluded.updated_at, payload = excluded.payload",
      {*id, doc.revision, doc.updated_at, payload});
  if (!written.ok()) return written.error();
  if (Status s = refreshLeadSearchLocked(*this, {*id}); !s.ok()) return s.error();
  Status committed = tx.value()->commit();
  if (!committed.ok()) return committed.error();
  return doc;
}

void handleResearch(Store& store, Exchange& ex) {
  if (!validPathLeadID(ex.rest)) return errorResp(ex.res, 400, kBadLeadID);
  if (ex.method() == "PUT") return putResearch(store, ex);
  answerResearch(ex, store.GetResearch(ex.rest), 500);
}
