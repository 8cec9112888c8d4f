// The do-not-call index: the digit forms (9 to 15 digits) of every number whose
// lead is marked do-not-call, in dnc_numbers. A mark blocks every lead that shares
// the number. Writers add numbers inside their own transaction; the index is
// rebuilt from the leads at every start, so it can always be reproduced.
#pragma once

#include <string>

#include "storage/store.h"

// Whether `digits` (already onlyDigits) may enter or match the index.
bool indexableDigits(const std::string& digits);

// Whether the number `phone` is in the index. Caller holds the Store mutex.
Result<bool> numberBlockedLocked(Store& store, const std::string& phone);

// Adds the digit form of `phone` when it is indexable. Caller holds the mutex and
// its own transaction.
Status addBlockedNumberLocked(NativeConn& db, const std::string& phone);

// Empties the index and refills it from the marked leads, inside the caller's
// transaction. Errors carry the step's message prefix.
struct DNCRebuildMessages {
  const char* clear = "";
  const char* read = "";
  const char* insert = "";
};
Status refillDNCIndexLocked(NativeConn& db, const DNCRebuildMessages& messages = {});

// Rebuilds the index in one transaction (start-up). Takes the Store mutex.
Status RebuildDNCIndex(Store& store);
