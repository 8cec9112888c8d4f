// Restore of a backup: the chosen file is copied into a private staging folder,
// checked there (integrity, required tables), the current data is copied aside,
// and then every data table is replaced inside one transaction that commits only
// after the restored leads were verified against the backup row by row. Any
// failure leaves the current data as it was. The chosen backup file itself is
// never opened by SQLite. Runs under the Store mutex from the copy to the end.
#pragma once

#include <cstdint>
#include <string>

#include "storage/store.h"

struct RestoreResult {
  std::string safety_backup;  // full path of the before-restore copy
  int64_t leads = 0;
  int64_t calls = 0;
  int64_t deals = 0;
  int64_t schedule_changes = 0;
  int64_t scripts = 0;
};

// Replaces the data with the backup named `name` in the backup folder. Errors are
// operator-facing messages naming the step that failed.
Result<RestoreResult> RestoreBackup(Store& store, const std::string& name);
