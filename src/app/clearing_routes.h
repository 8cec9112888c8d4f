// The routes of lead data clearing: the counts the operator is shown, and the
// clearing itself after the typed confirmation word.
#pragma once

#include "http/exchange.h"
#include "storage/store.h"

// GET /api/mondrel/clear-preview: {total, sample}.
void handleFreeClearPreview(Store& store, Exchange& ex);

// POST /api/mondrel/clear with {mode, confirmation, expected: {total, sample}}.
void handleFreeClear(Store& store, Exchange& ex);
