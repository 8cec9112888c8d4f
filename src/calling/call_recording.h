// Recording a call: the write-up the operator saves after each call. Save checks
// the input, stores each write-up once per idempotency key, refuses calls to
// blocked leads and numbers, notices when the lead's callback or contact person
// was changed in another window since the browser read it, and then appends the
// call and moves the lead (status, memo, callback, appointment, contact person,
// do-not-call mark) in one transaction, so neither is ever stored without the other.
#pragma once

#include <string>

#include "calling/call_undo.h"
#include "calling/lead_records.h"
#include "calling/local_date.h"
#include "http/exchange.h"
#include "storage/store.h"

// Conflicts with a change made in another window; recognised with Error::is.
extern const Error kCallbackChangedElsewhere;
extern const Error kContactChangedElsewhere;

struct CallSaveResult {
  bool duplicate = false;
  std::string id;  // the new call's id; empty for a duplicate
};

JSON callSaveResultJSON(const CallSaveResult& result);

// Stores `call` (id and called_at are assigned here). Takes the Store mutex.
// With `recent`, a stored call is noted there with the lead as it was before and
// after, so that it can be undone for a while.
Result<CallSaveResult> Save(Store& store, const Call& call, RecentSaves* recent = nullptr);

// POST /api/call.
void handleCall(Store& store, RecentSaves& recent, Exchange& ex);
