// CSV export of every lead and every call, for spreadsheet programs: UTF-8 with a
// byte-order mark, a Japanese header row, and every data cell protected against
// being read as a formula. Rows are read 1000 at a time by key, the Store mutex
// held only for each page query, so a slow download never blocks calling, and
// memory stays constant whatever the size of the database.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/exchange.h"
#include "storage/store.h"

// The cell with an apostrophe in front when a spreadsheet would read it as a
// formula: its first character after leading blanks (space, tab, CR, LF) is
// = + - or @, or it begins with a tab, CR or LF. Every other cell is unchanged.
std::string excelSafeCSVCell(std::string_view cell);

// Whether a field must be written in double quotes: it holds a comma, a quote,
// CR or LF, begins with Unicode white space, or is exactly \. (backslash, point).
bool csvFieldNeedsQuotes(std::string_view field);

// Appends one record: fields separated by commas, quoted where needed (inner
// quotes doubled), ended by a line feed alone.
void appendCSVRecord(std::string& out, const std::vector<std::string>& fields);

// Receives the file piece by piece; false means the client went away.
using CSVWriter = std::function<bool(std::string_view)>;

// Write the whole file to `writer`. Errors: a database failure, or the writer refusing.
Status ExportLeadCSV(Store& store, const CSVWriter& writer);
Status ExportCallsCSV(Store& store, const CSVWriter& writer);

// GET /api/export/leads and /api/export/calls: streamed answers.
void exportCSVHandler(Store& store, Exchange& ex);
void exportCallsHandler(Store& store, Exchange& ex);
