// Which CSV column feeds which lead field in an import: the 20 mapping targets
// with the header names that select them automatically, the reading of the
// header row, and the checks of an explicit mapping chosen in the import screen.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calling/csv_reader.h"
#include "util/result.h"

// The targets, in the order of the synonym table and of the mapping screen.
enum ImportTarget {
  kTargetName,
  kTargetTrade,
  kTargetPhone,
  kTargetAddress,
  kTargetCity,
  kTargetIndustry,
  kTargetContact,
  kTargetRepresentativeName,
  kTargetCorporateNumber,
  kTargetListSource,
  kTargetListAcquiredOn,
  kTargetEmail,
  kTargetFax,
  kTargetWebsite,
  kTargetRepresentativeMobile,
  kTargetStatus,
  kTargetMemo,
  kTargetCallback,
  kTargetAppointment,
  kTargetBlocked,
  kImportTargetCount
};

// The target's key as the browser names it ("name", "trade", ...).
const char* importTargetKey(int target);

// Column index per target; -1 is unmapped.
using ImportColumns = std::array<int, kImportTargetCount>;

// A mapping as the browser sent it: target key -> column index.
using ExplicitMapping = std::map<std::string, int64_t>;

// Decodes the X-CSV-Mapping header value (percent-encoded JSON object of
// integers). An absent or empty header is no mapping. Errors are the operator's
// messages.
Result<std::optional<ExplicitMapping>> parseMappingHeader(const std::string& raw);

struct ImportHeader {
  std::vector<std::string> cells;  // each header cell trimmed, byte-order mark dropped
  ImportColumns columns{};
};

// Reads the header record, maps the columns automatically, applies `mapping`
// when given and checks that a name column is mapped.
Result<ImportHeader> mapImportHeader(const CSVRecord& header,
                                     const std::optional<ExplicitMapping>& mapping);
