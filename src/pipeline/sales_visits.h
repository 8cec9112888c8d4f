// Sales visits: the visits that follow a deal, each either planned (a planned
// time, result 未実施, no actual time) or done (an actual time and a final
// result). Visits are edited under optimistic concurrency by revision number;
// every edit that changes the visit keeps the content it replaced as one row of
// the visit's edit history, written in the same transaction. A visit's lead is
// always its deal's lead, and its result never changes the deal's stage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/exchange.h"
#include "http/json.h"
#include "storage/store.h"
#include "util/result.h"

// The visit results; 未実施 is a planned visit.
inline const std::vector<std::string> kVisitResults = {"未実施", "継続商談", "見積提出",
                                                       "受注",   "失注",     "保留"};

struct SalesVisit {
  int64_t id = 0;  // 0 when creating
  int64_t deal_id = 0;
  std::string lead_id;  // taken from the deal, never from the request
  std::string appointment_owner;
  std::string visit_owner;
  std::string scheduled_at;  // YYYY-MM-DDTHH:MM or empty
  std::string visited_at;    // YYYY-MM-DDTHH:MM or empty
  std::string result;
  std::string memo;
  std::string next_action;
  std::string next_at;  // YYYY-MM-DDTHH:MM or empty
  std::string created_at;
  std::string updated_at;
  int64_t revision = 0;  // 1 after creation, plus 1 per edit
};

struct SalesVisitDetail {
  SalesVisit visit;
  std::string deal_title;
};

struct SalesVisitPage {
  std::vector<SalesVisitDetail> items;
  int64_t total = 0;
  int64_t offset = 0;
  int64_t limit = 0;
};

struct VisitEditHistoryItem {
  int64_t revision = 0;  // the revision that was replaced
  SalesVisit old;
  std::string changed_at;
};

// Another tab saved the visit since it was read; answered 409.
extern const Error kVisitConflict;

JSON salesVisitJSON(const SalesVisit& v);
Result<SalesVisit> decodeSalesVisit(const JSON& value);

// Checks a visit without the database: ids, times, result and its consistency
// with the actual time, and the text limits.
Status validateSalesVisit(const SalesVisit& v);

// GET and POST /api/sales-visits, GET /api/visit-edit-history.
void handleSalesVisits(Store& store, Exchange& ex);
void handleVisitEditHistory(Store& store, Exchange& ex);
