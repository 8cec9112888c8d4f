/*
 * HTTP handling and storage of deals, each tied to a lead. handleDeals sends POST to postDeal,
 * which decodes the JSON body into a DealInput and passes it to Store::SaveDeal. Any other method
 * lists deals through Store::Deals and dealListJSON, with an optional stage filter. SaveDeal
 * validates first. Then, holding the store mutex and inside a transaction, it either updates a
 * deal by id or inserts one for an existing lead, and calls refreshLeadSearchLocked for that lead
 * before commit. Every refusal, whatever its cause, is answered with status 400.
 */
#include "pipeline/deals.h"

#include <algorithm>

#include "http/json_fields.h"
#include "storage/search_index.h"
#include "util/integer_text.h"
#include "util/text.h"
#include "util/time_format.h"

namespace {

constexpr const char* kBadStage = "案件状態が不正です";
constexpr const char* kBadTitle = "案件名は1〜150文字で入力してください";
constexpr const char* kBadDeal = "案件内容が不正です";
constexpr const char* kDealMissing = "案件が見つかりません";
constexpr const char* kBadLeadID = "顧客IDが不正です";
constexpr const char* kLeadMissing = "顧客が見つかりません";

// Title and memo lengths are counted in code points, not bytes.
constexpr size_t kMaxTitle = 150;
constexpr size_t kMaxMemo = 2000;
constexpr int64_t kMaxAmount = 100000000000;  // 100 billion yen
constexpr int kListLimit = 100;

bool isDealStage(const std::string& stage) {
  return std::find(kDealStages.begin(), kDealStages.end(), stage) != kDealStages.end();
}

// An unsigned decimal lead id: digits only, no sign.
std::optional<int64_t> parseLeadID(const std::string& text) {
  // Refuses "", "+5", "-5" and " 5"; a digit string too large for int64 is left to parseInt64.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
  return parseInt64(text);
}

Result<DealInput> decodeDeal(const JSON& body) {
  DealInput d;
  // lead_id arrives as text and is parsed only when a new deal is inserted.
  Status st = JSONFields(body)
                  .integer("id", d.id)
                  .text("lead_id", d.lead_id)
                  .text("title", d.title)
                  .text("stage", d.stage)
                  .integer("amount", d.amount)
                  .text("memo", d.memo)
                  .status();
  if (!st.ok()) return st.error();
  return d;
}

void postDeal(Store& store, Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  // Body, field and save failures, including database errors from SaveDeal, are all answered with
  // 400.
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  Result<DealInput> deal = decodeDeal(body.value());
  if (!deal.ok()) return errorResp(ex.res, 400, deal.error());
  Status saved = store.SaveDeal(deal.value());
  if (!saved.ok()) return errorResp(ex.res, 400, saved.error());
  JSON answer;
  answer["saved"] = true;
  jsonResp(ex.res, 200, answer);
}

}  // namespace

Status validateDeal(DealInput& d) {
  // The title is trimmed before it is counted, so an all-space title fails as empty. The trimmed
  // text is what gets stored, because d is modified in place.
  d.title = trimSpace(d.title);
  size_t titleLength = codePointCount(d.title);
  if (titleLength < 1 || titleLength > kMaxTitle) return Error(kBadTitle);
  // The amount range 0 to kMaxAmount is inclusive, and an empty memo is allowed.
  if (!isDealStage(d.stage) || d.amount < 0 || d.amount > kMaxAmount ||
      codePointCount(d.memo) > kMaxMemo) {
    return Error(kBadDeal);
  }
  return OkStatus();
}

JSON dealListJSON(const DealList& list) {
  JSON items = JSON::array();
  for (const DealListItem& d : list.items) {
    JSON item;
    item["id"] = d.id;
    item["lead_id"] = d.lead_id;
    item["name"] = d.name;
    item["title"] = d.title;
    item["stage"] = d.stage;
    item["amount"] = d.amount;
    item["memo"] = d.memo;
    item["updated_at"] = d.updated_at;
    items.push_back(std::move(item));
  }
  JSON j;
  j["items"] = std::move(items);
  j["total"] = list.total;
  return j;
}

Result<DealList> Store::Deals(const std::string& stage) {
  // An empty stage means no filter, and an unknown stage is refused before the lock is taken.
  if (!stage.empty() && !isDealStage(stage)) return Error(kBadStage);
  std::string where = stage.empty() ? "" : " WHERE d.stage = ?";
  Params params = stage.empty() ? Params{} : Params{stage};

  std::lock_guard<std::mutex> lock(mu);
  DealList list;
  // total counts every matching deal, while the page holds at most kListLimit items. The inner
  // join also drops deals whose lead is gone, so items can number fewer than both.
  Result<int64_t> total = scalar("SELECT count(*) FROM deals d" + where, params);
  if (!total.ok()) return total.error();
  list.total = total.value();
  // The newest deals first, then their leads: sorting the deals alone and joining
  // only the page keeps the list from reading the lead of every deal.
  Result<Rows> rows = db.Query(
      "SELECT d.id, d.lead_id, l.name, d.title, d.stage, d.amount, d.memo, d.updated_at "
      "FROM (SELECT * FROM deals d" +
          where + " ORDER BY d.updated_at DESC, d.id DESC LIMIT " + std::to_string(kListLimit) +
          ") d JOIN leads l ON l.id = d.lead_id ORDER BY d.updated_at DESC, d.id DESC",
      params);
  if (!rows.ok()) return rows.error();
  for (const Row& r : rows.value()) {
    list.items.push_back({dbint(r, 0), dbtext(r, 1), dbtext(r, 2), dbtext(r, 3), dbtext(r, 4),
                          dbint(r, 5), dbtext(r, 6), dbtext(r, 7)});
  }
  return list;
}

Status Store::SaveDeal(const DealInput& input) {
  // A copy is taken so that the trimming in validateDeal does not touch the caller's input.
  DealInput d = input;
  Status valid = validateDeal(d);
  if (!valid.ok()) return valid;

  std::lock_guard<std::mutex> lock(mu);
  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(db);
  if (!tx.ok()) return tx.error();
  // A nonzero id means update. The input's lead_id is ignored then, and the stored lead is read
  // back for the search refresh.
  if (d.id != 0) {
    Result<int64_t> updated = db.Exec(
        "UPDATE deals SET title = ?, stage = ?, amount = ?, memo = ?, updated_at = ? WHERE id = ?",
        {d.title, d.stage, d.amount, d.memo, nowISO(), d.id});
    if (!updated.ok()) return updated.error();
    // No row changed, so no deal with that id exists.
    if (updated.value() == 0) return Error(kDealMissing);
    Result<int64_t> lead = scalar("SELECT lead_id FROM deals WHERE id = ?", {d.id});
    if (!lead.ok()) return lead.error();
    if (Status s = refreshLeadSearchLocked(*this, {lead.value()}); !s.ok()) return s;
    return tx.value()->commit();
  }
  std::optional<int64_t> leadID = parseLeadID(d.lead_id);
  if (!leadID) return Error(kBadLeadID);
  // The lead's existence is checked before the insert, so a deal is never written for an unknown
  // lead.
  Result<int64_t> leads = scalar("SELECT count(*) FROM leads WHERE id = ?", {*leadID});
  if (!leads.ok()) return leads.error();
  if (leads.value() == 0) return Error(kLeadMissing);
  Result<int64_t> inserted = db.Exec(
      "INSERT INTO deals(lead_id, title, stage, amount, memo, updated_at) VALUES (?, ?, ?, ?, ?, "
      "?)",
      {*leadID, d.title, d.stage, d.amount, d.memo, nowISO()});
  if (!inserted.ok()) return inserted.error();
  if (Status s = refreshLeadSearchLocked(*this, {*leadID}); !s.ok()) return s;
  return tx.value()->commit();
}

void handleDeals(Store& store, Exchange& ex) {
  // Any method other than POST is treated as a list request.
  if (ex.method() == "POST") return postDeal(store, ex);
  Result<DealList> list = store.Deals(ex.query("stage"));
  if (!list.ok()) return errorResp(ex.res, 400, list.error());
  jsonResp(ex.res, 200, dealListJSON(list.value()));
}
