#include "calling/import_reviews.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "http/json_fields.h"
#include "util/integer_text.h"
#include "util/text.h"
#include "util/time_format.h"

namespace {

constexpr size_t kMaxReviewValueBytes = 2000;
constexpr size_t kMaxReviewSourceBytes = 300;
constexpr int64_t kReviewPageSize = 50;
constexpr int64_t kMaxReviewOffset = 1000000;

}  // namespace

Status addImportReviewLocked(StatementCache& sql, const ImportReviewItem& item) {
  Result<int64_t> r = sql.exec(
      "INSERT INTO lead_import_reviews(lead_id, field_name, existing_value, incoming_value, "
      "source_name, reason, created_at) VALUES (?,?,?,?,?,?,?) ON CONFLICT DO NOTHING",
      {item.leadID, item.field, cutUTF8(item.existing, kMaxReviewValueBytes),
       cutUTF8(item.incoming, kMaxReviewValueBytes), cutUTF8(item.source, kMaxReviewSourceBytes),
       item.reason, item.createdAt});
  if (!r.ok()) return r.error();
  return OkStatus();
}

Result<JSON> ImportReviews(Store& store, int64_t offset) {
  offset = std::clamp<int64_t>(offset, 0, kMaxReviewOffset);
  std::lock_guard<std::mutex> lock(store.mu);
  Result<int64_t> total =
      store.scalar("SELECT count(*) FROM lead_import_reviews WHERE reviewed_at = ''");
  if (!total.ok()) return total.error();
  JSON items = JSON::array();
  Status st = store.db.QueryEach(
      "SELECT r.id, r.lead_id, l.name, r.field_name, r.existing_value, r.incoming_value, "
      "r.source_name, r.reason, r.created_at FROM lead_import_reviews r "
      "JOIN leads l ON l.id = r.lead_id WHERE r.reviewed_at = '' "
      "ORDER BY r.id DESC LIMIT ? OFFSET ?",
      {kReviewPageSize, offset}, [&](const Row& r) {
        JSON item;
        const char* keys[] = {"id",       "lead_id", "lead_name", "field",     "existing",
                              "incoming", "source",  "reason",    "created_at"};
        for (size_t i = 0; i < std::size(keys); ++i) item[keys[i]] = dbtext(r, i);
        items.push_back(std::move(item));
        return true;
      });
  if (!st.ok()) return st.error();
  JSON page;
  page["total"] = total.value();
  page["offset"] = offset;
  page["items"] = std::move(items);
  return page;
}

Status AcknowledgeImportReview(Store& store, const std::string& id) {
  std::optional<int64_t> itemID = parseInt64(id);
  if (!itemID) return Error("確認項目IDが不正です");
  std::lock_guard<std::mutex> lock(store.mu);
  Result<int64_t> changed = store.db.Exec(
      "UPDATE lead_import_reviews SET reviewed_at = ? WHERE id = ? AND reviewed_at = ''",
      {nowISO(), *itemID});
  if (!changed.ok()) return changed.error();
  if (changed.value() != 1) return Error("確認項目が見つからないか、確認済みです");
  return OkStatus();
}

void handleImportReviews(Store& store, Exchange& ex) {
  int64_t offset = parseInt64(ex.query("offset")).value_or(0);
  Result<JSON> page = ImportReviews(store, offset);
  if (!page.ok()) return errorResp(ex.res, 500, page.error());
  jsonResp(ex.res, 200, page.value());
}

void handleAcknowledgeImportReview(Store& store, Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  std::string id;
  Status decoded = JSONFields(body.value()).text("id", id).status();
  if (!decoded.ok()) return errorResp(ex.res, 400, decoded.error());
  Status acked = AcknowledgeImportReview(store, id);
  if (!acked.ok()) return errorResp(ex.res, 409, acked.error());
  JSON ok;
  ok["ok"] = true;
  jsonResp(ex.res, 200, ok);
}
