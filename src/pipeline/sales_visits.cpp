#include "pipeline/sales_visits.h"

#include <algorithm>

#include "calling/local_date.h"
#include "http/json_fields.h"
#include "pipeline/handler_support.h"
#include "storage/search_index.h"
#include "util/integer_text.h"
#include "util/text.h"
#include "util/time_format.h"

const Error kVisitConflict = Error::Fixed(
    "訪問記録が別の画面で更新されました。最新の履歴を読み込んでから再編集してください");

namespace {

constexpr const char* kBadIDs = "案件・訪問IDが不正です";
constexpr const char* kBadTime = "日時を正しく指定してください";
constexpr const char* kBadResult = "訪問結果が不正です";
constexpr const char* kResultNeedsVisit = "訪問結果を確定する場合は訪問実施日時を入力してください";
constexpr const char* kVisitNeedsResult = "訪問実施後の結果を選択してください";
constexpr const char* kNoTime = "訪問予定日時または訪問実施日時を入力してください";
constexpr const char* kTooLong = "入力文字数が上限を超えています";
constexpr const char* kDealMissing = "案件が見つかりません";
constexpr const char* kVisitMissing = "訪問記録が見つかりません";
constexpr const char* kOneOwnerNeeded = "企業IDか案件IDを一つ指定してください";
constexpr const char* kBadLeadID = "企業IDが不正です";
constexpr const char* kBadVisitID = "訪問IDが不正です";

constexpr const char* kPlanned = "未実施";
constexpr size_t kMaxOwner = 100;
constexpr size_t kMaxMemo = 5000;
constexpr size_t kMaxNextAction = 1000;
constexpr int64_t kPageSize = 50;
constexpr int64_t kMaxOffset = 1000000;

constexpr const char* kVisitColumns =
    "v.id, v.deal_id, v.lead_id, v.appointment_owner, v.visit_owner, v.scheduled_at, "
    "v.visited_at, v.result, v.memo, v.next_action, v.next_at, v.created_at, v.updated_at, "
    "v.revision";

SalesVisit visitFromRow(const Row& r) {
  SalesVisit v;
  v.id = dbint(r, 0);
  v.deal_id = dbint(r, 1);
  v.lead_id = dbtext(r, 2);
  v.appointment_owner = dbtext(r, 3);
  v.visit_owner = dbtext(r, 4);
  v.scheduled_at = dbtext(r, 5);
  v.visited_at = dbtext(r, 6);
  v.result = dbtext(r, 7);
  v.memo = dbtext(r, 8);
  v.next_action = dbtext(r, 9);
  v.next_at = dbtext(r, 10);
  v.created_at = dbtext(r, 11);
  v.updated_at = dbtext(r, 12);
  v.revision = dbint(r, 13);
  return v;
}

// The eight fields an edit may change.
auto editableFields(const SalesVisit& v) {
  return std::tie(v.appointment_owner, v.visit_owner, v.scheduled_at, v.visited_at, v.result,
                  v.memo, v.next_action, v.next_at);
}

Params editableParams(const SalesVisit& v) {
  return {v.appointment_owner, v.visit_owner, v.scheduled_at, v.visited_at, v.result, v.memo,
          v.next_action,       v.next_at};
}

bool emptyOrLocalDate(const std::string& text) {
  return text.empty() || validLocalDate(text);
}

bool isVisitResult(const std::string& result) {
  return std::find(kVisitResults.begin(), kVisitResults.end(), result) != kVisitResults.end();
}

Result<std::optional<SalesVisit>> storedVisitLocked(NativeConn& db, int64_t id, int64_t dealID) {
  Result<Rows> rows = db.Query(std::string("SELECT ") + kVisitColumns +
                                   " FROM sales_visits v WHERE v.id = ? AND v.deal_id = ?",
                               {id, dealID});
  if (!rows.ok()) return rows.error();
  if (rows.value().empty()) return std::optional<SalesVisit>();
  return std::optional<SalesVisit>(visitFromRow(rows.value().front()));
}

// Replaces `stored` by `edit` after keeping it in the history. Answers false when
// the edit changes nothing, which writes nothing.
Result<bool> editVisitLocked(NativeConn& db, const SalesVisit& stored, const SalesVisit& edit,
                             const std::string& now) {
  if (editableFields(stored) == editableFields(edit)) return false;
  std::string oldPayload =
      salesVisitJSON(stored).dump(-1, ' ', false, JSON::error_handler_t::replace);
  Result<int64_t> kept = db.Exec(
      "INSERT INTO sales_visit_edit_history(visit_id, old_revision, old_payload, changed_at) "
      "VALUES (?, ?, ?, ?)",
      {stored.id, stored.revision, oldPayload, now});
  if (!kept.ok()) return kept.error();
  Params params = editableParams(edit);
  params.insert(params.end(),
                {Param(now), Param(stored.id), Param(stored.deal_id), Param(stored.revision)});
  Result<int64_t> updated = db.Exec(
      "UPDATE sales_visits SET appointment_owner = ?, visit_owner = ?, scheduled_at = ?, "
      "visited_at = ?, result = ?, memo = ?, next_action = ?, next_at = ?, updated_at = ?, "
      "revision = revision + 1 WHERE id = ? AND deal_id = ? AND revision = ?",
      params);
  if (!updated.ok()) return updated.error();
  if (updated.value() != 1) return kVisitConflict;
  return true;
}

Result<int64_t> insertVisitLocked(Store& store, const SalesVisit& v, const std::string& now) {
  Params params = {v.deal_id, v.lead_id};
  Params editable = editableParams(v);
  params.insert(params.end(), editable.begin(), editable.end());
  params.insert(params.end(), {Param(now), Param(now)});
  Result<int64_t> inserted = store.db.Exec(
      "INSERT INTO sales_visits(deal_id, lead_id, appointment_owner, visit_owner, scheduled_at, "
      "visited_at, result, memo, next_action, next_at, created_at, updated_at, revision) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)",
      params);
  if (!inserted.ok()) return inserted.error();
  return store.scalar("SELECT last_insert_rowid()");
}

JSON visitPageJSON(const SalesVisitPage& page) {
  JSON items = JSON::array();
  for (const SalesVisitDetail& d : page.items) {
    JSON item = salesVisitJSON(d.visit);
    item["deal_title"] = d.deal_title;
    items.push_back(std::move(item));
  }
  JSON j;
  j["items"] = std::move(items);
  j["total"] = page.total;
  j["offset"] = page.offset;
  j["limit"] = page.limit;
  return j;
}

void getVisits(Store& store, Exchange& ex) {
  Result<int64_t> dealID = queryInt64(ex, "deal_id");
  if (!dealID.ok()) return errorResp(ex.res, 400, dealID.error());
  Result<int64_t> offset = queryInt64(ex, "offset");
  if (!offset.ok()) return errorResp(ex.res, 400, offset.error());
  Result<SalesVisitPage> page =
      store.SalesVisitDetails(ex.query("lead_id"), dealID.value(), offset.value());
  if (!page.ok()) return errorResp(ex.res, 400, page.error());
  jsonResp(ex.res, 200, visitPageJSON(page.value()));
}

void postVisit(Store& store, Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  Result<SalesVisit> visit = decodeSalesVisit(body.value());
  if (!visit.ok()) return errorResp(ex.res, 400, visit.error());
  answerSaved(ex, store.SaveSalesVisit(visit.value()), kVisitConflict, &salesVisitJSON);
}

}  // namespace

JSON salesVisitJSON(const SalesVisit& v) {
  JSON j;
  j["id"] = v.id;
  j["deal_id"] = v.deal_id;
  j["lead_id"] = v.lead_id;
  j["appointment_owner"] = v.appointment_owner;
  j["visit_owner"] = v.visit_owner;
  j["scheduled_at"] = v.scheduled_at;
  j["visited_at"] = v.visited_at;
  j["result"] = v.result;
  j["memo"] = v.memo;
  j["next_action"] = v.next_action;
  j["next_at"] = v.next_at;
  j["created_at"] = v.created_at;
  j["updated_at"] = v.updated_at;
  j["revision"] = v.revision;
  return j;
}

Result<SalesVisit> decodeSalesVisit(const JSON& value) {
  SalesVisit v;
  Status st = JSONFields(value)
                  .integer("id", v.id)
                  .integer("deal_id", v.deal_id)
                  .text("lead_id", v.lead_id)
                  .text("appointment_owner", v.appointment_owner)
                  .text("visit_owner", v.visit_owner)
                  .text("scheduled_at", v.scheduled_at)
                  .text("visited_at", v.visited_at)
                  .text("result", v.result)
                  .text("memo", v.memo)
                  .text("next_action", v.next_action)
                  .text("next_at", v.next_at)
                  .text("created_at", v.created_at)
                  .text("updated_at", v.updated_at)
                  .integer("revision", v.revision)
                  .status();
  if (!st.ok()) return st.error();
  return v;
}

Status validateSalesVisit(const SalesVisit& v) {
  if (v.deal_id < 1 || v.id < 0) return Error(kBadIDs);
  if (!emptyOrLocalDate(v.scheduled_at) || !emptyOrLocalDate(v.visited_at) ||
      !emptyOrLocalDate(v.next_at)) {
    return Error(kBadTime);
  }
  if (!isVisitResult(v.result)) return Error(kBadResult);
  bool planned = v.result == kPlanned;
  if (v.visited_at.empty() && !planned) return Error(kResultNeedsVisit);
  if (!v.visited_at.empty() && planned) return Error(kVisitNeedsResult);
  if (v.visited_at.empty() && v.scheduled_at.empty()) return Error(kNoTime);
  if (codePointCount(v.appointment_owner) > kMaxOwner ||
      codePointCount(v.visit_owner) > kMaxOwner || codePointCount(v.memo) > kMaxMemo ||
      codePointCount(v.next_action) > kMaxNextAction) {
    return Error(kTooLong);
  }
  return OkStatus();
}

Result<SalesVisit> Store::SaveSalesVisit(const SalesVisit& visit) {
  Status valid = validateSalesVisit(visit);
  if (!valid.ok()) return valid.error();

  std::lock_guard<std::mutex> lock(mu);
  Result<Rows> deal = db.Query("SELECT lead_id FROM deals WHERE id = ?", {visit.deal_id});
  if (!deal.ok()) return deal.error();
  if (deal.value().empty()) return Error(kDealMissing);
  SalesVisit saved = visit;
  saved.lead_id = dbtext(deal.value().front(), 0);

  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(db);
  if (!tx.ok()) return tx.error();
  std::string now = nowISOFraction();
  if (visit.id != 0) {
    Result<std::optional<SalesVisit>> stored = storedVisitLocked(db, visit.id, visit.deal_id);
    if (!stored.ok()) return stored.error();
    if (!stored.value()) return Error(kVisitMissing);
    if (stored.value()->revision != visit.revision) return kVisitConflict;
    Result<bool> edited = editVisitLocked(db, *stored.value(), saved, now);
    if (!edited.ok()) return edited.error();
    if (!edited.value()) return *stored.value();
    saved.created_at = stored.value()->created_at;
    saved.revision = stored.value()->revision + 1;
  } else if (visit.revision == 0) {
    Result<int64_t> id = insertVisitLocked(*this, saved, now);
    if (!id.ok()) return id.error();
    saved.id = id.value();
    saved.created_at = now;
    saved.revision = 1;
  } else {
    return kVisitConflict;
  }
  if (Status s = refreshLeadSearchLocked(*this, {saved.lead_id}); !s.ok()) return s.error();
  Status committed = tx.value()->commit();
  if (!committed.ok()) return committed.error();
  saved.updated_at = now;
  return saved;
}

Result<SalesVisitPage> Store::SalesVisitDetails(const std::string& leadID, int64_t dealID,
                                                int64_t offset) {
  if (leadID.empty() == (dealID == 0) || offset < 0 || offset > kMaxOffset) {
    return Error(kOneOwnerNeeded);
  }
  std::optional<int64_t> owner = dealID;
  if (!leadID.empty()) {
    owner = leadID.find_first_not_of("0123456789") == std::string::npos ? parseInt64(leadID)
                                                                        : std::nullopt;
    if (!owner) return Error(kBadLeadID);
  }
  std::string where = leadID.empty() ? " WHERE v.deal_id = ?" : " WHERE v.lead_id = ?";

  std::lock_guard<std::mutex> lock(mu);
  SalesVisitPage page;
  page.offset = offset;
  page.limit = kPageSize;
  Result<int64_t> total = scalar("SELECT count(*) FROM sales_visits v" + where, {*owner});
  if (!total.ok()) return total.error();
  page.total = total.value();
  Result<Rows> rows = db.Query(
      std::string("SELECT ") + kVisitColumns + ", d.title FROM sales_visits v " +
          "JOIN deals d ON d.id = v.deal_id" + where +
          " ORDER BY CASE WHEN v.visited_at <> '' THEN v.visited_at ELSE v.scheduled_at END DESC, "
          "v.id DESC LIMIT ? OFFSET ?",
      {*owner, kPageSize, offset});
  if (!rows.ok()) return rows.error();
  for (const Row& r : rows.value()) page.items.push_back({visitFromRow(r), dbtext(r, 14)});
  return page;
}

Result<std::vector<VisitEditHistoryItem>> Store::VisitEditHistory(int64_t visitID) {
  if (visitID < 1) return Error(kBadVisitID);
  std::lock_guard<std::mutex> lock(mu);
  Result<int64_t> visits = scalar("SELECT count(*) FROM sales_visits WHERE id = ?", {visitID});
  if (!visits.ok()) return visits.error();
  if (visits.value() == 0) return Error(kVisitMissing);
  Result<Rows> rows = db.Query(
      "SELECT old_revision, old_payload, changed_at FROM sales_visit_edit_history "
      "WHERE visit_id = ? ORDER BY id DESC",
      {visitID});
  if (!rows.ok()) return rows.error();
  std::vector<VisitEditHistoryItem> items;
  for (const Row& r : rows.value()) {
    Result<JSON> payload = parseJSONText(dbtext(r, 1));
    if (!payload.ok()) return payload.error();
    Result<SalesVisit> old = decodeSalesVisit(payload.value());
    if (!old.ok()) return old.error();
    items.push_back({dbint(r, 0), std::move(old.value()), dbtext(r, 2)});
  }
  return items;
}

void handleSalesVisits(Store& store, Exchange& ex) {
  if (ex.method() == "POST") return postVisit(store, ex);
  getVisits(store, ex);
}

void handleVisitEditHistory(Store& store, Exchange& ex) {
  Result<int64_t> visitID = queryInt64(ex, "visit_id");
  if (!visitID.ok()) return errorResp(ex.res, 400, visitID.error());
  Result<std::vector<VisitEditHistoryItem>> history = store.VisitEditHistory(visitID.value());
  if (!history.ok()) return errorResp(ex.res, 400, history.error());
  JSON items = JSON::array();
  for (const VisitEditHistoryItem& h : history.value()) {
    JSON item;
    item["revision"] = h.revision;
    item["old"] = salesVisitJSON(h.old);
    item["changed_at"] = h.changed_at;
    items.push_back(std::move(item));
  }
  JSON answer;
  answer["items"] = std::move(items);
  jsonResp(ex.res, 200, answer);
}
