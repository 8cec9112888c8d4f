#include "calling/call_recording.h"

#include <algorithm>
#include <ctime>

#include "calling/dnc_index.h"
#include "http/json_fields.h"
#include "storage/search_index.h"
#include "util/time_format.h"
#include "util/token.h"

const Error kCallbackChangedElsewhere =
    Error::Fixed("再架電予定が別画面で変更されています。最新情報を再確認してください");
const Error kContactChangedElsewhere =
    Error::Fixed("担当者名が別画面で変更されています。最新情報を再確認してください");

namespace {

constexpr const char* kNoResult = "架電結果を選択してください";
constexpr const char* kBadAction = "再架電予定の操作が不正です";
constexpr const char* kActionDateMismatch = "再架電予定の操作と日時を確認してください";
constexpr const char* kBadCallbackDate = "再架電日時を正しく入力してください";
constexpr const char* kCallAgainNeedsDate = "再架電の結果には次回日時を指定してください";
constexpr const char* kAppointmentNeedsDate = "アポ日時を指定してください";
constexpr const char* kBadKey = "保存IDが不正です";
constexpr const char* kTooLong = "入力が長すぎます";
constexpr const char* kLeadNotFound = "顧客が見つかりません";
constexpr const char* kLeadBlocked = "架電禁止の顧客です";
constexpr const char* kNumberBlocked =
    "同じ電話番号が架電禁止に登録されています。架電履歴は保存しません";

constexpr const char* kResultCallAgain = "再架電";
constexpr const char* kResultAppointment = "アポ取得";
constexpr const char* kResultDoNotCall = "架電禁止";

constexpr size_t kMinKeyBytes = 8;
constexpr size_t kMaxKeyBytes = 128;
constexpr size_t kMaxMemoBytes = 10000;
constexpr size_t kMaxContactBytes = 150;

// The callback action the write-up asks for (an empty one follows the date).
std::string callbackAction(const Call& call) {
  if (!call.callback_action.empty()) return call.callback_action;
  return call.callback_at.empty() ? "keep" : "reschedule";
}

// The checks that need no database, in the order the operator should see them.
Status validateCall(const Call& call, const std::string& action) {
  if (!isCallResult(call.result)) return Error(kNoResult);
  if (action != "keep" && action != "complete" && action != "reschedule") {
    return Error(kBadAction);
  }
  bool reschedule = action == "reschedule";
  if (reschedule == call.callback_at.empty()) return Error(kActionDateMismatch);
  if (reschedule && !validLocalDate(call.callback_at)) return Error(kBadCallbackDate);
  if (call.result == kResultCallAgain && !reschedule) return Error(kCallAgainNeedsDate);
  if (call.result == kResultAppointment && call.appointment_at.empty()) {
    return Error(kAppointmentNeedsDate);
  }
  if (call.idempotency_key.size() < kMinKeyBytes || call.idempotency_key.size() > kMaxKeyBytes) {
    return Error(kBadKey);
  }
  if (call.memo.size() > kMaxMemoBytes || call.contact_name.size() > kMaxContactBytes) {
    return Error(kTooLong);
  }
  return OkStatus();
}

struct LeadState {
  bool doNotCall = false;
  std::string phone;
  std::string callbackAt;
  std::string contactName;
};

Result<std::optional<LeadState>> readLeadLocked(Store& store, const std::string& id) {
  Result<Rows> rows = store.db.Query(
      "SELECT do_not_call, phone, callback_at, contact_name FROM leads WHERE id = ? LIMIT 1", {id});
  if (!rows.ok()) return rows.error();
  if (rows.value().empty()) return std::optional<LeadState>();
  const Row& r = rows.value().front();
  return std::optional<LeadState>(
      LeadState{dbint(r, 0) != 0, dbtext(r, 1), dbtext(r, 2), dbtext(r, 3)});
}

// Whether the write-up replaces the lead's contact person. With an expected value
// the operator's edit is what differs from it (so clearing the name clears it);
// without one, only a non-empty name is written.
bool writesContact(const Call& call) {
  if (call.expected_contact_name) return call.contact_name != *call.expected_contact_name;
  return !call.contact_name.empty();
}

Status checkConflictsLocked(const Call& call, const std::string& action, const LeadState& lead) {
  if (action != "keep" && call.expected_callback_at &&
      *call.expected_callback_at != lead.callbackAt) {
    return kCallbackChangedElsewhere;
  }
  if (call.expected_contact_name && writesContact(call) &&
      lead.contactName != *call.expected_contact_name) {
    return kContactChangedElsewhere;
  }
  return OkStatus();
}

Status writeCallLocked(Store& store, const Call& call, const std::string& action,
                       const LeadState& lead) {
  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(store.db);
  if (!tx.ok()) return tx.error();
  Result<int64_t> inserted = store.db.Exec(
      std::string("INSERT INTO calls(") + kCallColumns + ") VALUES (?,?,?,?,?,?,?,?,?)",
      {call.id, call.lead_id, call.called_at, call.result, call.memo, call.callback_at,
       call.appointment_at, call.contact_name, call.idempotency_key});
  if (!inserted.ok()) return inserted.error();
  bool doNotCall = call.result == kResultDoNotCall;
  Result<int64_t> updated = store.db.Exec(
      "UPDATE leads SET status = ?1, "
      "memo = CASE WHEN ?2 = '' THEN memo ELSE ?2 END, "
      "callback_at = CASE ?3 WHEN 'keep' THEN callback_at WHEN 'complete' THEN '' ELSE ?4 END, "
      "appointment_at = CASE WHEN ?5 = '' THEN appointment_at ELSE ?5 END, "
      "contact_name = CASE WHEN ?6 THEN ?7 ELSE contact_name END, "
      "do_not_call = CASE WHEN ?8 THEN 1 ELSE do_not_call END "
      "WHERE id = ?9",
      {call.result, call.memo, action, call.callback_at, call.appointment_at, writesContact(call),
       call.contact_name, doNotCall, call.lead_id});
  if (!updated.ok()) return updated.error();
  if (updated.value() != 1) return Error(kLeadNotFound);
  if (doNotCall) {
    Status added = addBlockedNumberLocked(store.db, lead.phone);
    if (!added.ok()) return added;
  }
  if (Status s = refreshLeadSearchLocked(store, {call.lead_id}); !s.ok()) return s;
  return tx.value()->commit();
}

// The call is stored whatever happens here: a lead that cannot be read back only
// means that this save is not offered for undoing.
void rememberForUndoLocked(Store& store, RecentSaves& recent, const Call& call,
                           const LeadCallFields& before) {
  Result<std::optional<LeadCallFields>> after = readLeadCallFieldsLocked(store, call.lead_id);
  if (!after.ok() || !after.value()) return;
  RecentSaves::Entry entry;
  entry.leadId = call.lead_id;
  entry.result = call.result;
  entry.before = before;
  entry.after = *after.value();
  recent.rememberLocked(call.id, std::move(entry));
}

Result<Call> decodeCall(const JSON& body) {
  Call c;
  JSONFields f(body);
  std::string expectedCallback, expectedContact;
  f.text("lead_id", c.lead_id)
      .text("result", c.result)
      .text("memo", c.memo)
      .text("callback_at", c.callback_at)
      .text("appointment_at", c.appointment_at)
      .text("contact_name", c.contact_name)
      .text("idempotency_key", c.idempotency_key)
      .text("callback_action", c.callback_action)
      .text("expected_callback_at", expectedCallback)
      .text("expected_contact_name", expectedContact);
  std::string ignored;
  f.text("id", ignored).text("called_at", ignored);
  if (!f.status().ok()) return f.status().error();
  if (f.has("expected_callback_at")) c.expected_callback_at = expectedCallback;
  if (f.has("expected_contact_name")) c.expected_contact_name = expectedContact;
  return c;
}

}  // namespace

JSON callSaveResultJSON(const CallSaveResult& r) {
  JSON j;
  j["saved"] = true;
  j["duplicate"] = r.duplicate;
  if (!r.duplicate) j["id"] = r.id;
  return j;
}

Result<CallSaveResult> Save(Store& store, const Call& input, RecentSaves* recent) {
  std::string action = callbackAction(input);
  Status valid = validateCall(input, action);
  if (!valid.ok()) return valid.error();

  std::lock_guard<std::mutex> lock(store.mu);
  Result<int64_t> seen =
      store.scalar("SELECT count(*) FROM calls WHERE idempotency_key = ?", {input.idempotency_key});
  if (!seen.ok()) return seen.error();
  if (seen.value() > 0) return CallSaveResult{true, ""};

  Result<std::optional<LeadState>> lead = readLeadLocked(store, input.lead_id);
  if (!lead.ok()) return lead.error();
  if (!lead.value()) return Error(kLeadNotFound);
  const LeadState& state = *lead.value();
  bool markingDoNotCall = input.result == kResultDoNotCall;
  if (state.doNotCall && !markingDoNotCall) return Error(kLeadBlocked);
  if (!markingDoNotCall) {
    Result<bool> blocked = numberBlockedLocked(store, state.phone);
    if (!blocked.ok()) return blocked.error();
    if (blocked.value()) return Error(kNumberBlocked);
  }
  Status conflict = checkConflictsLocked(input, action, state);
  if (!conflict.ok()) return conflict.error();

  Result<std::optional<LeadCallFields>> before = readLeadCallFieldsLocked(store, input.lead_id);
  if (!before.ok()) return before.error();

  Call call = input;
  call.id = newToken();
  call.called_at = nowISO();
  Status written = writeCallLocked(store, call, action, state);
  if (!written.ok()) return written.error();
  if (recent && before.value()) rememberForUndoLocked(store, *recent, call, *before.value());
  return CallSaveResult{false, call.id};
}

void handleCall(Store& store, RecentSaves& recent, Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  Result<Call> call = decodeCall(body.value());
  if (!call.ok()) return errorResp(ex.res, 400, call.error());
  Result<CallSaveResult> saved = Save(store, call.value(), &recent);
  if (!saved.ok()) return errorResp(ex.res, 400, saved.error());
  jsonResp(ex.res, 200, callSaveResultJSON(saved.value()));
}
