#include "calling/work_state.h"

#include <algorithm>
#include <cmath>

#include "http/json_fields.h"
#include "util/time_format.h"

namespace {

constexpr size_t kMaxPayloadBytes = 8192;
constexpr uint64_t kMaxClientAt = 10000000000000000;
constexpr size_t kMaxLeadIdChars = 18;

// The keys a checkpoint keeps, in the order it stores them.
const char* const kCheckpointKeys[] = {
    "leadId",        "offset",     "index",        "direct",     "searchSequence",
    "searchContext", "query",      "status",       "order",      "listOrder",
    "smartFactors",  "smartRules", "due",          "listQuery",  "listStatus",
    "listIndustry",  "listSource", "listResearch", "listOffset", "client_at"};

// The JSON text as it is stored: the answers' encoding, without the final newline.
std::string storedText(const JSON& value) {
  std::string text = encodeJSON(value);
  text.pop_back();
  return text;
}

const JSON* member(const JSON& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool allDigits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole number within [low, high], whether sent as 3 or as 3.0.
bool wholeNumberIn(const JSON* v, int64_t low, int64_t high) {
  if (v == nullptr || !v->is_number()) return false;
  if (v->is_number_unsigned()) {
    uint64_t n = v->get<uint64_t>();
    return n <= uint64_t(high) && (low <= 0 || n >= uint64_t(low));
  }
  if (v->is_number_integer()) {
    int64_t n = v->get<int64_t>();
    return n >= low && n <= high;
  }
  double d = v->get<double>();
  return std::isfinite(d) && d == std::trunc(d) && d >= double(low) && d <= double(high);
}

// The whole part of a capture time in (0, 10^16]; integers are compared exactly.
std::optional<int64_t> captureTime(const JSON* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  if (v->is_number_unsigned()) {
    uint64_t n = v->get<uint64_t>();
    if (n == 0 || n > kMaxClientAt) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (v->is_number_integer()) return std::nullopt;  // negative
  double d = v->get<double>();
  if (!(d > 0) || d > double(kMaxClientAt)) return std::nullopt;
  return static_cast<int64_t>(std::trunc(d));
}

// The stored object comes back as a dictionary: its keys (and those of objects
// inside it) in ascending byte order, like every dictionary the routes answer.
Result<JSON> parseStoredObject(const std::string& text, const char* failure) {
  JSONMap parsed = JSONMap::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return Error(failure);
  return JSON(parsed);
}

}  // namespace

Result<WorkStateRecord> validateWorkState(const JSON& state) {
  if (state.is_null()) return Error("作業状態が不正です");
  const JSON* leadId = member(state, "leadId");
  if (leadId != nullptr && !leadId->is_null()) {
    if (!leadId->is_string() || leadId->get<std::string>().size() > kMaxLeadIdChars ||
        !allDigits(leadId->get<std::string>())) {
      return Error("架電位置の形式が不正です");
    }
  }
  std::optional<int64_t> clientAt = captureTime(member(state, "client_at"));
  if (!clientAt) return Error("作業状態の更新日時が不正です");
  WorkStateRecord record;
  record.payload = storedText(state);
  if (record.payload.size() > kMaxPayloadBytes) return Error("作業状態が大きすぎます");
  record.client_at = *clientAt;
  return record;
}

Result<CheckpointRecord> checkpointFromState(const JSON& state) {
  const JSON* leadId = member(state, "leadId");
  if (leadId == nullptr || !leadId->is_string() || leadId->get<std::string>().empty() ||
      leadId->get<std::string>().size() > kMaxLeadIdChars) {
    return Error("架電位置を特定できません");
  }
  CheckpointRecord record;
  record.leadId = leadId->get<std::string>();
  if (!allDigits(record.leadId)) return Error("架電位置が不正です");
  if (!wholeNumberIn(member(state, "index"), 0, 39)) return Error("位置の形式が不正です");
  if (!wholeNumberIn(member(state, "offset"), 0, 2000000)) return Error("検索位置が不正です");
  const JSON* sequence = member(state, "searchSequence");
  const JSON* context = member(state, "searchContext");
  if (sequence != nullptr && sequence->is_boolean() && sequence->get<bool>() &&
      (context == nullptr || context->is_null())) {
    return Error("検索条件がありません");
  }
  JSON kept = JSON::object();
  for (const char* key : kCheckpointKeys) {
    if (const JSON* v = member(state, key)) kept[key] = *v;
  }
  record.payload = storedText(kept);
  if (record.payload.size() > kMaxPayloadBytes) return Error("保存する検索条件が大きすぎます");
  // The call memo stays with the call: it must never travel into a saved position.
  if (record.payload.find("\"call-memo\"") != std::string::npos) {
    return Error("メモは作業位置に保存できません");
  }
  return record;
}

Result<JSON> LoadWorkState(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  Result<Rows> rows = store.db.Query("SELECT payload FROM work_state WHERE id = 1");
  if (!rows.ok()) return rows.error();
  if (rows.value().empty()) return JSON::object();
  return parseStoredObject(dbtext(rows.value()[0], 0), "保存された作業状態を読み込めません");
}

Status SaveWorkState(Store& store, const JSON& state) {
  Result<WorkStateRecord> record = validateWorkState(state);
  if (!record.ok()) return record.error();
  std::lock_guard<std::mutex> lock(store.mu);
  // A stale tab or a late request sent while a page closed carries an older
  // capture time; it is dropped without complaint.
  Result<int64_t> r = store.db.Exec(
      "INSERT INTO work_state(id, payload, client_at, updated_at) VALUES (1, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET payload = excluded.payload, "
      "client_at = excluded.client_at, updated_at = excluded.updated_at "
      "WHERE excluded.client_at >= work_state.client_at",
      {record.value().payload, record.value().client_at, nowISO()});
  if (!r.ok()) return r.error();
  return OkStatus();
}

Status SaveCallCheckpoint(Store& store, const JSON& state) {
  Result<CheckpointRecord> record = checkpointFromState(state);
  if (!record.ok()) return record.error();
  std::lock_guard<std::mutex> lock(store.mu);
  Result<int64_t> found =
      store.scalar("SELECT count(*) FROM leads WHERE id = ?", {record.value().leadId});
  if (!found.ok()) return found.error();
  if (found.value() == 0) return Error("架電先が見つかりません");
  Result<int64_t> r = store.db.Exec(
      "INSERT OR REPLACE INTO call_checkpoints(id, payload, updated_at) VALUES (1, ?, ?)",
      {record.value().payload, nowISO()});
  if (!r.ok()) return r.error();
  return OkStatus();
}

Result<std::optional<CallCheckpoint>> LoadCallCheckpoint(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  Result<Rows> rows =
      store.db.Query("SELECT payload, updated_at FROM call_checkpoints WHERE id = 1");
  if (!rows.ok()) return rows.error();
  if (rows.value().empty()) return std::optional<CallCheckpoint>();
  const Row& row = rows.value()[0];
  Result<JSON> state = parseStoredObject(dbtext(row, 0), "保存された作業位置を読み込めません");
  if (!state.ok()) return state.error();
  return std::optional<CallCheckpoint>(CallCheckpoint{std::move(state.value()), dbtext(row, 1)});
}

Status DeleteCallCheckpoint(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  Result<int64_t> r = store.db.Exec("DELETE FROM call_checkpoints WHERE id = 1");
  if (!r.ok()) return r.error();
  return OkStatus();
}

namespace {

JSON savedAnswer(bool saved) {
  JSON body;
  body["saved"] = saved;
  return body;
}

// The posted object; a body that is not one is refused with the decoder's message.
Result<JSON> decodeStateBody(Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return body.error();
  Status shape = JSONFields(body.value()).status();
  if (!shape.ok()) return shape.error();
  return body;
}

void postState(Store& store, Exchange& ex, Status (*save)(Store&, const JSON&)) {
  Result<JSON> state = decodeStateBody(ex);
  if (!state.ok()) return errorResp(ex.res, 400, state.error());
  Status saved = save(store, state.value());
  if (!saved.ok()) return errorResp(ex.res, 400, saved.error());
  jsonResp(ex.res, 200, savedAnswer(true));
}

}  // namespace

void handleWorkState(Store& store, Exchange& ex) {
  if (ex.method() == "POST") return postState(store, ex, SaveWorkState);
  Result<JSON> state = LoadWorkState(store);
  if (!state.ok()) return errorResp(ex.res, 500, state.error());
  jsonResp(ex.res, 200, state.value());
}

void handleCallCheckpoint(Store& store, Exchange& ex) {
  if (ex.method() == "POST") return postState(store, ex, SaveCallCheckpoint);
  if (ex.method() == "DELETE") {
    Status deleted = DeleteCallCheckpoint(store);
    if (!deleted.ok()) return errorResp(ex.res, 500, deleted.error());
    return jsonResp(ex.res, 200, savedAnswer(false));
  }
  Result<std::optional<CallCheckpoint>> checkpoint = LoadCallCheckpoint(store);
  if (!checkpoint.ok()) return errorResp(ex.res, 500, checkpoint.error());
  if (!checkpoint.value()) return jsonResp(ex.res, 200, savedAnswer(false));
  // Keys in byte order, as every map answer is written; the state keeps its own order.
  JSON body = savedAnswer(true);
  body["saved_at"] = checkpoint.value()->saved_at;
  body["state"] = checkpoint.value()->state;
  jsonResp(ex.res, 200, body);
}
