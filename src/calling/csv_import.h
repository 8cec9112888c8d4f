// CSV import of call lists. One file is one transaction: every row is applied or
// none. New leads are inserted; a row whose identity key is stored already
// enriches that lead (empty fields filled, differences filed for review, nothing
// overwritten); every lead records the list it came from; new do-not-call numbers
// enter the index. The body is read row by row, so memory holds one record at a
// time whatever the file's size. The server receives the whole upload into a
// private temporary file before this runs, so a slow client never holds the
// Store mutex; it is held from the end of the header row until the answer is built.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/exchange.h"
#include "calling/import_mapping.h"
#include "calling/lead_records.h"
#include "storage/statement_cache.h"
#include "storage/store.h"

// Streams the body into `sink` chunk by chunk (the signature of RequestBody::stream).
using BodyStream = std::function<Status(const std::function<bool(std::string_view chunk)>& sink)>;

struct ImportSummary {
  int64_t rows = 0;
  int64_t inserted = 0;
  int64_t duplicate = 0;
  int64_t enriched = 0;
  int64_t filled_fields = 0;
  int64_t conflicts = 0;
  int64_t blocked_conflicts = 0;
  int64_t corporate_candidates = 0;
  int64_t invalid_corporate_numbers = 0;
  int64_t invalid = 0;
  std::vector<std::pair<std::string, std::string>> mapped_headers;  // target key, header
  std::vector<std::string> ignored_headers;
};

JSON importSummaryJSON(const ImportSummary& summary);

// Imports the CSV text of `body`; `fileName` is the list's file name (no folder).
Result<ImportSummary> ImportCSVWithMapping(Store& store, const BodyStream& body,
                                           const std::string& fileName,
                                           const std::optional<ExplicitMapping>& mapping);

// Where enrichment writes come from: the file name (review source, history origin)
// and the time stamp of this import.
struct ImportOrigin {
  std::string fileName;
  std::string at;
};

struct EnrichResult {
  int64_t leadID = 0;  // the stored lead
  int64_t filled = 0;
  int64_t conflicts = 0;
  bool doNotCallConflict = false;
};

// Fills the empty fields of the stored lead with `incoming`'s import key from
// `incoming`, and files every difference for review; never overwrites a stored
// value or the do-not-call mark. Caller holds the Store mutex and its transaction.
Result<EnrichResult> enrichExactDuplicate(StatementCache& sql, const Lead& incoming,
                                          const ImportOrigin& origin);

// POST /api/import: the CSV text as the body, X-File-Name and X-CSV-Mapping headers.
void handleImport(Store& store, Exchange& ex);
