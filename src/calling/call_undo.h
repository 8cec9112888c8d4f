// Taking back a wrong save: for a short while after a call is stored, the
// operator may remove it again, and the lead gets back the status, memo,
// callback, appointment and contact person it had before the save. Save notes
// those values in RecentSaves (memory only: the offer lasts a minute, not past a
// restart); UndoCall checks that the call is still the lead's latest and that
// nothing changed the lead since, then removes the call and puts the values back
// in one transaction, writing each reverted field to the lead's change history.
// A do-not-call mark is never taken back: such a save cannot be undone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "http/exchange.h"
#include "storage/store.h"

// The lead fields a call save moves.
struct LeadCallFields {
  std::string status;
  std::string memo;
  std::string callback_at;
  std::string appointment_at;
  std::string contact_name;
  bool operator==(const LeadCallFields&) const = default;
};

// Reads the fields of lead `id`; nullopt without such a lead. Caller holds the Store mutex.
Result<std::optional<LeadCallFields>> readLeadCallFieldsLocked(Store& store, const std::string& id);

// The saves that may still be undone, by call id. Every use happens under the
// Store mutex (the operations below take it), which is what guards the map.
class RecentSaves {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // How long a save stays undoable: the page offers it for 60 seconds; the
  // server grants a little more so that a press in the last second still counts.
  static constexpr std::chrono::seconds kWindow{75};

  explicit RecentSaves(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  struct Entry {
    std::string leadId;
    std::string result;
    LeadCallFields before;  // the lead just before the save
    LeadCallFields after;   // the lead as the save left it
    std::chrono::steady_clock::time_point savedAt;
    bool undone = false;
  };

  // Notes a stored call. Caller holds the Store mutex.
  void rememberLocked(const std::string& callId, Entry entry);

  // The entry of `callId`, or nullptr. Caller holds the Store mutex.
  Entry* findLocked(const std::string& callId);

  bool expired(const Entry& entry) const { return clock_() - entry.savedAt > kWindow; }
  std::chrono::steady_clock::time_point now() const { return clock_(); }

 private:
  void forgetOldLocked();
  Clock clock_;
  std::map<std::string, Entry> entries_;
};

// Refusals, recognised with Error::is.
extern const Error kUndoUnknownSave;
extern const Error kUndoAlreadyDone;
extern const Error kUndoExpired;
extern const Error kUndoDoNotCall;
extern const Error kUndoNotLatest;
extern const Error kUndoLeadChanged;

struct UndoResult {
  std::string callId;
  std::string leadId;
  int64_t revertedFields = 0;  // history rows written
};

// Removes call `callId` and restores its lead. Takes the Store mutex.
Result<UndoResult> UndoCall(Store& store, RecentSaves& recent, const std::string& callId);

// POST /api/call/undo with {"call_id": "..."}.
void handleCallUndo(Store& store, RecentSaves& recent, Exchange& ex);
