// Import reviews: differences between a stored lead and an imported list that
// wait for the operator (lead_import_reviews). An import files them without
// changing the lead; the operator reads them page by page and marks each one
// seen. The same difference from the same list is filed once, even when the
// list is imported again.
#pragma once

#include <cstdint>
#include <string>

#include "http/exchange.h"
#include "storage/statement_cache.h"
#include "storage/store.h"

struct ImportReviewItem {
  int64_t leadID = 0;
  std::string field;
  std::string existing;
  std::string incoming;
  std::string source;
  std::string reason;
  std::string createdAt;
};

// Files `item` unless the same lead, field, incoming value, source and reason is
// filed already; values are cut to 2000 bytes and the source to 300. Caller holds
// the Store mutex and its transaction.
Status addImportReviewLocked(StatementCache& sql, const ImportReviewItem& item);

// One page (50) of open items, newest first: {total, offset, items}. `offset` is
// clamped to 0..1000000. Takes the Store mutex.
Result<JSON> ImportReviews(Store& store, int64_t offset);

// Marks one open item seen. Takes the Store mutex.
Status AcknowledgeImportReview(Store& store, const std::string& id);

// GET /api/import-reviews?offset=N
void handleImportReviews(Store& store, Exchange& ex);
// POST /api/import-reviews/ack {"id": "..."}
void handleAcknowledgeImportReview(Store& store, Exchange& ex);
