// The routes of backups and restore: taking a backup on demand, listing the
// backups, and restoring one after the operator typed the confirmation.
#pragma once

#include <functional>

#include "http/exchange.h"
#include "storage/store.h"

// POST /api/backup and GET /api/backups.
void handleBackup(Store& store, Exchange& ex);
void handleBackups(Store& store, Exchange& ex);

// POST /api/restore. `beforeRestore`, when set, runs once the confirmation is
// accepted and before the Store is touched (it stops the phone link).
void handleRestore(Store& store, const std::function<void()>& beforeRestore, Exchange& ex);
