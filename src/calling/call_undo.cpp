#include "calling/call_undo.h"

#include "http/json_fields.h"
#include "storage/search_index.h"
#include "util/time_format.h"

const Error kUndoUnknownSave =
    Error::Fixed("取り消せる保存が見つかりません。取り消しは保存から60秒以内に限られます");
const Error kUndoAlreadyDone = Error::Fixed("この保存はすでに取り消されています");
const Error kUndoExpired = Error::Fixed("保存から60秒を過ぎたため、取り消せません");
const Error kUndoDoNotCall =
    Error::Fixed("架電禁止の保存は取り消せません。架電禁止は解除できない設定です");
const Error kUndoNotLatest = Error::Fixed("この企業にはその後の架電履歴があるため、取り消せません");
const Error kUndoLeadChanged = Error::Fixed(
    "保存後にこの企業の情報が別の画面で変更されたため、取り消せません。最新情報を確認してください");

namespace {

const Error kUndoLeadMissing = Error::Fixed("顧客が見つかりません");
constexpr const char* kBadCallId = "取り消す保存のIDが不正です";
// The origin of the history rows an undo writes.
constexpr const char* kUndoOrigin = "架電保存の取り消し";
constexpr const char* kResultDoNotCall = "架電禁止";
// More entries than an operator can make in the window; a bound all the same.
constexpr size_t kMaxEntries = 1000;
constexpr size_t kCallIdChars = 48;

// Call ids are newToken texts: 48 lowercase hexadecimal characters.
bool validCallId(const std::string& id) {
  if (id.size() != kCallIdChars) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The id of the lead's latest call ("" without calls). Row ids grow with every
// insert, so they order calls saved within the same second too.
Result<std::string> latestCallLocked(Store& store, const std::string& leadId) {
  Result<Rows> rows = store.db.Query(
      "SELECT id FROM calls WHERE lead_id = ? ORDER BY rowid DESC LIMIT 1", {leadId});
  if (!rows.ok()) return rows.error();
  return rows.value().empty() ? std::string() : dbtext(rows.value().front(), 0);
}

// The refusal for `entry`, if any: every check before anything is written.
Status checkUndoLocked(Store& store, const RecentSaves& recent, const std::string& callId,
                       const RecentSaves::Entry& entry) {
  if (entry.undone) return kUndoAlreadyDone;
  if (recent.expired(entry)) return kUndoExpired;
  if (entry.result == kResultDoNotCall) return kUndoDoNotCall;
  Result<int64_t> exists = store.scalar("SELECT count(*) FROM calls WHERE id = ?", {callId});
  if (!exists.ok()) return exists.error();
  if (exists.value() == 0) return kUndoUnknownSave;  // gone with a restore or a clearing
  Result<std::string> latest = latestCallLocked(store, entry.leadId);
  if (!latest.ok()) return latest.error();
  if (latest.value() != callId) return kUndoNotLatest;
  Result<std::optional<LeadCallFields>> current = readLeadCallFieldsLocked(store, entry.leadId);
  if (!current.ok()) return current.error();
  if (!current.value()) return kUndoLeadMissing;
  if (!(*current.value() == entry.after)) return kUndoLeadChanged;
  return OkStatus();
}

// One history row per field the undo puts back.
Result<int64_t> writeRevertHistoryLocked(Store& store, const RecentSaves::Entry& entry) {
  const std::pair<const char*, std::pair<const std::string*, const std::string*>> fields[] = {
      {"status", {&entry.after.status, &entry.before.status}},
      {"memo", {&entry.after.memo, &entry.before.memo}},
      {"callback_at", {&entry.after.callback_at, &entry.before.callback_at}},
      {"appointment_at", {&entry.after.appointment_at, &entry.before.appointment_at}},
      {"contact_name", {&entry.after.contact_name, &entry.before.contact_name}},
  };
  std::string at = nowISO();
  int64_t written = 0;
  for (const auto& [name, values] : fields) {
    if (*values.first == *values.second) continue;
    Result<int64_t> row = store.db.Exec(
        "INSERT INTO lead_field_changes(lead_id, field_name, old_value, new_value, origin, "
        "changed_at) VALUES (?,?,?,?,?,?)",
        {entry.leadId, name, *values.first, *values.second, kUndoOrigin, at});
    if (!row.ok()) return row.error();
    ++written;
  }
  return written;
}

Result<int64_t> revertLocked(Store& store, const std::string& callId,
                             const RecentSaves::Entry& entry) {
  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(store.db);
  if (!tx.ok()) return tx.error();
  Result<int64_t> removed = store.db.Exec("DELETE FROM calls WHERE id = ?", {callId});
  if (!removed.ok()) return removed.error();
  if (removed.value() != 1) return kUndoUnknownSave;
  const LeadCallFields& b = entry.before;
  Result<int64_t> updated = store.db.Exec(
      "UPDATE leads SET status = ?, memo = ?, callback_at = ?, appointment_at = ?, "
      "contact_name = ? WHERE id = ?",
      {b.status, b.memo, b.callback_at, b.appointment_at, b.contact_name, entry.leadId});
  if (!updated.ok()) return updated.error();
  if (updated.value() != 1) return kUndoLeadMissing;
  Result<int64_t> history = writeRevertHistoryLocked(store, entry);
  if (!history.ok()) return history.error();
  if (Status s = refreshLeadSearchLocked(store, {entry.leadId}); !s.ok()) return s.error();
  Status committed = tx.value()->commit();
  if (!committed.ok()) return committed.error();
  return history.value();
}

bool isRefusal(const Error& e) {
  for (const Error* fixed : {&kUndoUnknownSave, &kUndoAlreadyDone, &kUndoExpired, &kUndoDoNotCall,
                             &kUndoNotLatest, &kUndoLeadChanged, &kUndoLeadMissing}) {
    if (e.is(*fixed)) return true;
  }
  return false;
}

}  // namespace

Result<std::optional<LeadCallFields>> readLeadCallFieldsLocked(Store& store,
                                                               const std::string& id) {
  Result<Rows> rows = store.db.Query(
      "SELECT status, memo, callback_at, appointment_at, contact_name FROM leads WHERE id = ?",
      {id});
  if (!rows.ok()) return rows.error();
  if (rows.value().empty()) return std::optional<LeadCallFields>();
  const Row& r = rows.value().front();
  return std::optional<LeadCallFields>(
      LeadCallFields{dbtext(r, 0), dbtext(r, 1), dbtext(r, 2), dbtext(r, 3), dbtext(r, 4)});
}

void RecentSaves::rememberLocked(const std::string& callId, Entry entry) {
  forgetOldLocked();
  entry.savedAt = clock_();
  entries_[callId] = std::move(entry);
}

RecentSaves::Entry* RecentSaves::findLocked(const std::string& callId) {
  auto it = entries_.find(callId);
  return it == entries_.end() ? nullptr : &it->second;
}

// Entries live a little longer than the window, so that a late press still hears
// "too late" rather than "unknown"; beyond that, and past the bound, they go.
void RecentSaves::forgetOldLocked() {
  auto now = clock_();
  for (auto it = entries_.begin(); it != entries_.end();) {
    bool stale = now - it->second.savedAt > 10 * kWindow;
    it = stale ? entries_.erase(it) : std::next(it);
  }
  while (entries_.size() >= kMaxEntries) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.savedAt < oldest->second.savedAt) oldest = it;
    }
    entries_.erase(oldest);
  }
}

Result<UndoResult> UndoCall(Store& store, RecentSaves& recent, const std::string& callId) {
  if (!validCallId(callId)) return Error(kBadCallId);
  std::lock_guard<std::mutex> lock(store.mu);
  RecentSaves::Entry* entry = recent.findLocked(callId);
  if (!entry) return kUndoUnknownSave;
  Status allowed = checkUndoLocked(store, recent, callId, *entry);
  if (!allowed.ok()) return allowed.error();
  Result<int64_t> reverted = revertLocked(store, callId, *entry);
  if (!reverted.ok()) return reverted.error();
  entry->undone = true;
  return UndoResult{callId, entry->leadId, reverted.value()};
}

void handleCallUndo(Store& store, RecentSaves& recent, Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  std::string callId;
  JSONFields f(body.value());
  f.text("call_id", callId);
  if (!f.status().ok()) return errorResp(ex.res, 400, f.status().error());
  if (!validCallId(callId)) return errorResp(ex.res, 400, kBadCallId);
  Result<UndoResult> undone = UndoCall(store, recent, callId);
  if (!undone.ok()) return errorResp(ex.res, isRefusal(undone.error()) ? 409 : 500, undone.error());
  JSON j;
  j["undone"] = true;
  j["call_id"] = undone.value().callId;
  j["lead_id"] = undone.value().leadId;
  jsonResp(ex.res, 200, j);
}
