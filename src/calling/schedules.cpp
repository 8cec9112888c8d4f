#include "calling/schedules.h"

#include <charconv>
#include <limits>
#include <optional>

#include "calling/dnc_index.h"
#include "calling/local_date.h"
#include "http/json_fields.h"
#include "storage/search_index.h"
#include "util/integer_text.h"
#include "util/time_format.h"

namespace {

constexpr int64_t kScheduleListLimit = 100;
constexpr int64_t kMaxAlertItems = 100;

// The lead column of a schedule kind; nullptr for an unknown kind. Only these two
// fixed names ever enter SQL text.
const char* scheduleColumn(const std::string& kind) {
  if (kind == "callback") return "callback_at";
  if (kind == "appointment") return "appointment_at";
  return nullptr;
}

const Error kBadKind("予定種別が不正です");

// Which leads a schedule list shows: the kind's column set, and by mode.
struct ScheduleFilter {
  std::string where;
  Params params;
};

std::optional<ScheduleFilter> scheduleFilter(const std::string& column, const std::string& mode,
                                             const std::string& now) {
  std::string set = column + " <> ''";
  if (mode == "due") return ScheduleFilter{set + " AND " + column + " <= ?", {now}};
  if (mode == "upcoming") return ScheduleFilter{set + " AND " + column + " > ?", {now}};
  if (mode == "all" || mode.empty()) return ScheduleFilter{set, {}};
  return std::nullopt;
}

// {items, total, shown}: the first rows of a list and how many there are in all.
JSON listJSON(JSON items, int64_t total) {
  JSON list;
  size_t shown = items.size();
  list["items"] = std::move(items);
  list["total"] = total;
  list["shown"] = shown;
  return list;
}

JSON scheduleItem(const Row& r) {
  JSON item;
  item["id"] = dbtext(r, 0);
  item["name"] = dbtext(r, 1);
  item["phone"] = dbtext(r, 2);
  item["status"] = dbtext(r, 3);
  item["at"] = dbtext(r, 4);
  item["memo"] = dbtext(r, 5);
  item["contact_name"] = dbtext(r, 6);
  return item;
}

// An unsigned decimal lead id.
std::optional<uint64_t> parseLeadID(const std::string& s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  uint64_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

}  // namespace

Result<JSON> Schedules(Store& store, const std::string& kind, const std::string& mode) {
  const char* column = scheduleColumn(kind);
  if (column == nullptr) return kBadKind;
  std::lock_guard<std::mutex> lock(store.mu);
  std::optional<ScheduleFilter> filter = scheduleFilter(column, mode, nowLocal());
  if (!filter) return Error("表示条件が不正です");
  Result<int64_t> total =
      store.scalar("SELECT count(*) FROM leads WHERE " + filter->where, filter->params);
  if (!total.ok()) return total.error();
  JSON items = JSON::array();
  Status st = store.db.QueryEach(std::string("SELECT id, name, phone, status, ") + column +
                                     ", memo, contact_name FROM leads WHERE " + filter->where +
                                     " ORDER BY " + column + ", id LIMIT " +
                                     std::to_string(kScheduleListLimit),
                                 filter->params, [&](const Row& r) {
                                   items.push_back(scheduleItem(r));
                                   return true;
                                 });
  if (!st.ok()) return st.error();
  return listJSON(std::move(items), total.value());
}

Status UpdateSchedule(Store& store, const std::string& kind, const std::string& leadID,
                      const std::string& action, const std::string& at) {
  const char* column = scheduleColumn(kind);
  if (column == nullptr) return kBadKind;
  std::optional<uint64_t> id = parseLeadID(leadID);
  if (!id) return Error("顧客IDが不正です");
  if (action != "set" && action != "clear") return Error("操作が不正です");
  if (action == "set" && !validLocalDate(at)) return Error("日時を正しく入力してください");
  std::string next = action == "set" ? at : "";

  const Error notFound("顧客が見つかりません");
  if (*id > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return notFound;
  const int64_t lead = static_cast<int64_t>(*id);

  std::lock_guard<std::mutex> lock(store.mu);
  Result<Rows> current =
      store.db.Query(std::string("SELECT ") + column + " FROM leads WHERE id = ?", {lead});
  if (!current.ok()) return current.error();
  if (current.value().empty()) return notFound;
  std::string before = dbtext(current.value().front(), 0);
  if (before == next) return OkStatus();

  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(store.db);
  if (!tx.ok()) return tx.error();
  Result<int64_t> updated =
      store.db.Exec(std::string("UPDATE leads SET ") + column + " = ? WHERE id = ?", {next, lead});
  if (!updated.ok()) return updated.error();
  Result<int64_t> logged = store.db.Exec(
      "INSERT INTO schedule_changes(lead_id, kind, before_at, after_at, action, changed_at) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      {lead, kind, before, next, action, nowISO()});
  if (!logged.ok()) return logged.error();
  if (Status s = refreshLeadSearchLocked(store, {lead}); !s.ok()) return s;
  return tx.value()->commit();
}

Result<JSON> DueAlertItems(Store& store, int64_t limit) {
  if (limit < 1 || limit > kMaxAlertItems) limit = kMaxAlertItems;
  std::lock_guard<std::mutex> lock(store.mu);
  std::string now = nowLocal();
  ScheduleFilter due = *scheduleFilter("callback_at", "due", now);
  Result<int64_t> total = store.scalar("SELECT count(*) FROM leads WHERE " + due.where, due.params);
  if (!total.ok()) return total.error();
  Params params = due.params;
  params.emplace_back(limit);
  Result<Rows> rows = store.db.Query(
      "SELECT id, name, phone, status, callback_at, memo, contact_name, do_not_call FROM leads "
      "WHERE " + due.where + " ORDER BY callback_at, id LIMIT ?",
      params);
  if (!rows.ok()) return rows.error();
  JSON items = JSON::array();
  for (const Row& r : rows.value()) {
    bool blocked = dbint(r, 7) != 0;
    if (!blocked) {
      Result<bool> indexed = numberBlockedLocked(store, dbtext(r, 2));
      if (!indexed.ok()) return indexed.error();
      blocked = indexed.value();
    }
    JSON item = scheduleItem(r);
    item["blocked"] = blocked;
    items.push_back(std::move(item));
  }
  JSON list = listJSON(std::move(items), total.value());
  list["checked_at"] = now;
  return list;
}

int64_t parseAlertLimit(const Exchange& ex) {
  return parseInt64(ex.query("limit")).value_or(0);
}

void handleSchedules(Store& store, Exchange& ex) {
  Result<JSON> list = Schedules(store, ex.query("kind"), ex.query("mode"));
  if (!list.ok()) return errorResp(ex.res, 400, list.error());
  jsonResp(ex.res, 200, list.value());
}

void handleScheduleUpdate(Store& store, Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  std::string kind, leadID, action, at;
  Status decoded = JSONFields(body.value())
                       .text("kind", kind)
                       .text("lead_id", leadID)
                       .text("action", action)
                       .text("at", at)
                       .status();
  if (!decoded.ok()) return errorResp(ex.res, 400, decoded.error());
  Status updated = UpdateSchedule(store, kind, leadID, action, at);
  if (!updated.ok()) return errorResp(ex.res, 400, updated.error());
  JSON saved;
  saved["saved"] = true;
  jsonResp(ex.res, 200, saved);
}

void handleAlerts(Store& store, Exchange& ex) {
  Result<JSON> list = DueAlertItems(store, parseAlertLimit(ex));
  if (!list.ok()) return errorResp(ex.res, 500, list.error());
  jsonResp(ex.res, 200, list.value());
}
