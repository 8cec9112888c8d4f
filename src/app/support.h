// The two small read-only endpoints: /api/config hands a page its token (and
// proves this instance to a second launch); /api/support/diagnostics reports
// health without any personal or sales data.
#pragma once

#include <string>

#include "app/app_context.h"
#include "http/exchange.h"
#include "storage/store.h"

struct SupportDiagnostics {
  std::string version;
  std::string platform;
  bool sqlite_ok = false;
  int64_t backup_count = 0;
  std::string checked_at;
};

Result<SupportDiagnostics> buildSupportDiagnostics(Store& store);

void handleConfig(const AppContext& app, Exchange& ex);
void handleDiagnostics(Store& store, Exchange& ex);
