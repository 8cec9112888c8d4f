// Lead and call records as they travel between the database and the browser,
// the one insertion primitive every creator of leads uses, and the one-lead read
// (lead, last 15 calls, do-not-call flags) behind /api/lead/<id>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/exchange.h"
#include "http/json.h"
#include "storage/store.h"

struct Lead {
  std::string id;
  std::string name;
  std::string trade_name;
  std::string phone;
  std::string industry;
  std::string address;
  std::string city;
  std::string contact_name;
  std::string representative_name;
  std::string representative_mobile;
  std::string email;
  std::string fax;
  std::string website;
  std::string corporate_number;
  std::string list_source;
  std::string list_acquired_on;
  std::string status;
  std::string memo;
  std::string callback_at;
  std::string appointment_at;
  bool do_not_call = false;
  std::string import_key;
  int64_t smart_score = 0;   // smart-order queue only; omitted when 0
  std::string smart_reason;  // smart-order queue only; omitted when empty
};

struct Call {
  std::string id;
  std::string lead_id;
  std::string called_at;
  std::string result;
  std::string memo;
  std::string callback_at;
  std::string appointment_at;
  std::string contact_name;
  std::string idempotency_key;
  // Request-only fields; empty (and not written out) when read back.
  std::string callback_action;
  std::optional<std::string> expected_callback_at;
  std::optional<std::string> expected_contact_name;
};

// The 22 lead columns in the order leadFromRow reads them.
inline constexpr const char* kLeadColumns =
    "id, name, trade_name, phone, industry, address, city, contact_name, status, memo, "
    "callback_at, appointment_at, do_not_call, import_key, representative_name, "
    "representative_mobile, email, fax, website, corporate_number, list_source, list_acquired_on";

// The 9 call columns in the order callFromRow reads them.
inline constexpr const char* kCallColumns =
    "id, lead_id, called_at, result, memo, callback_at, appointment_at, contact_name, "
    "idempotency_key";

inline constexpr const char* kStatusNotCalled = "未架電";

// The nine call results, in the order of the result buttons.
inline const std::vector<std::string> kCallResults = {"不通",       "留守電", "受付NG",
                                                      "担当者不在", "再架電", "見込みあり",
                                                      "アポ取得",   "対象外", "架電禁止"};

// Whether `result` is one of the nine.
bool isCallResult(const std::string& result);

Lead leadFromRow(const Row& row);
Call callFromRow(const Row& row);

JSON leadJSON(const Lead& lead);
JSON callJSON(const Call& call);

// Inserts `lead` unless a lead with its import_key exists; answers 1 or 0. No
// validation, no lock: the caller holds the Store mutex (and its transaction).
Result<int64_t> insertLead(NativeConn& db, const Lead& lead);

// The statement and parameters of insertLead, for loops that keep it prepared.
extern const char* const kInsertLeadSQL;
Params insertLeadParams(const Lead& lead);

struct LeadView {
  Lead lead;
  std::vector<Call> history;  // newest first, at most 15
  bool blocked_number = false;
  bool blocked_other = false;
};

JSON leadViewJSON(const LeadView& view);

// The one-lead read; std::nullopt when no lead has that id. Takes the Store mutex.
Result<std::optional<LeadView>> Get(Store& store, const std::string& id);
// The same read for a caller that holds the Store mutex.
Result<std::optional<LeadView>> GetLocked(Store& store, const std::string& id);

// Any method on /api/lead/<id>.
void handleLead(Store& store, Exchange& ex);
