// The routes that copy an earlier release's data into the empty database: the
// first prototype's JSON lines, release 0.2's database and release 0.3's newest
// backup, each read from its own folder under the user's configuration folder.
#pragma once

#include "http/exchange.h"
#include "storage/store.h"

// POST /api/migrate, /api/migrate-v02 and /api/migrate-v03; no body is read.
void handleMigrateLegacy(Store& store, Exchange& ex);
void handleMigrateV02(Store& store, Exchange& ex);
void handleMigrateV03(Store& store, Exchange& ex);
