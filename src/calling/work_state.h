// Where the operator is in the calling queue, kept in the database so it survives
// closing the browser and restarting: the work state, saved automatically after
// every move (an older capture never overwrites a newer one), and the call
// checkpoint, saved only when the operator asks. Both are single rows holding the
// browser's navigation state as JSON; the Store checks a few keys and the size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/exchange.h"
#include "http/json.h"
#include "storage/store.h"

// A work state ready to store: the JSON text and the browser's capture time.
struct WorkStateRecord {
  std::string payload;
  int64_t client_at = 0;
};

// Checks a posted work state (leadId, client_at, size). Pure.
Result<WorkStateRecord> validateWorkState(const JSON& state);

// A checkpoint ready to store: only the checkpoint keys, in their fixed order.
struct CheckpointRecord {
  std::string payload;
  std::string leadId;
};

// Checks a posted checkpoint and keeps only its known keys. Pure.
Result<CheckpointRecord> checkpointFromState(const JSON& state);

struct CallCheckpoint {
  JSON state;
  std::string saved_at;
};

// Each takes the Store mutex.
Result<JSON> LoadWorkState(Store& store);  // {} when none was saved
Status SaveWorkState(Store& store, const JSON& state);
Status SaveCallCheckpoint(Store& store, const JSON& state);
Result<std::optional<CallCheckpoint>> LoadCallCheckpoint(Store& store);
Status DeleteCallCheckpoint(Store& store);

// /api/work-state (GET, POST) and /api/call-checkpoint (GET, POST, DELETE).
void handleWorkState(Store& store, Exchange& ex);
void handleCallCheckpoint(Store& store, Exchange& ex);
