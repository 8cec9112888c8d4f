/*
 * Streams the lead and call tables to the client as CSV downloads. exportPaged drives both
 * exports: it reads one page of rows by key under the Store mutex, turns each row into cells
 * through the plan's cell function, passes every cell through excelSafeCSVCell and then
 * appendCSVRecord, and hands the text to the writer through BufferedOutput. streamCSV sets the
 * download headers, opens the response stream, runs one exporter and then finishes the stream or
 * aborts it, depending on the status the exporter returns.
 */
#include "calling/csv_export.h"

#include <cstdio>

#include "util/text.h"
#include "util/time_format.h"

namespace {

// Must equal the LIMIT written into both page queries. exportPaged treats a page shorter than this
// as the last one, so a smaller LIMIT in the SQL would end each export after its first page.
constexpr int kPageRows = 1000;
// Flush threshold, not a hard limit: a record is appended whole, so a piece can run past this by
// up to one record.
constexpr size_t kBufferBytes = 4096;
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

const std::vector<std::string> kLeadHeader = {
    "法人名",   "屋号名",   "電話番号",   "業種",           "住所",
    "市区町村", "担当者名", "代表者氏名", "代表者携帯番号", "メールアドレス",
    "FAX番号",  "公式HP",   "架電状況",   "メモ",           "再架電日時",
    "アポ日時", "架電禁止", "法人番号",   "リスト入手元",   "リスト取得日"};

// The key first, then the exported columns in header order.
constexpr const char* kLeadPageSQL =
    "SELECT id, name, trade_name, phone, industry, address, city, contact_name, "
    "representative_name, representative_mobile, email, fax, website, status, memo, "
    "callback_at, appointment_at, do_not_call, corporate_number, list_source, list_acquired_on "
    "FROM leads WHERE id > ? ORDER BY id LIMIT 1000";
// Index of do_not_call in kLeadPageSQL, counting id as 0: name 1, trade_name 2 … appointment_at
// 16, do_not_call 17. Moving a column in the SELECT means updating this and kLeadHeader together.
constexpr size_t kDoNotCallColumn = 17;

const std::vector<std::string> kCallHeader = {"架電ID",     "法人名",   "電話番号",
                                              "架電日時",   "架電結果", "通話メモ",
                                              "再架電日時", "アポ日時", "担当者名"};

// Calls whose lead is gone are left out by the join.
constexpr const char* kCallPageSQL =
    "SELECT c.id, l.name, l.phone, c.called_at, c.result, c.memo, c.callback_at, "
    "c.appointment_at, c.contact_name FROM calls c JOIN leads l ON l.id = c.lead_id "
    "WHERE c.id > ? ORDER BY c.id LIMIT 1000";

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Collects records and hands them on in pieces of about 4 KiB; never hands on an
// empty piece (the chunked writer would take it for the end).
class BufferedOutput {
 public:
  explicit BufferedOutput(const CSVWriter& writer) : writer_(writer) {
    // Twice the threshold leaves room for the record that pushes the buffer past kBufferBytes
    // before flushIfFull runs.
    buf_.reserve(2 * kBufferBytes);
  }
  std::string& buffer() { return buf_; }
  Status flushIfFull() { return buf_.size() >= kBufferBytes ? flush() : OkStatus(); }
  // The buffer is cleared even when the writer refuses, and an empty buffer returns OK without
  // calling the writer at all.
  Status flush() {
    if (buf_.empty()) return OkStatus();
    bool ok = writer_(buf_);
    buf_.clear();
    if (!ok) return Error("write: connection closed by the client");
    return OkStatus();
  }

 private:
  const CSVWriter& writer_;
  std::string buf_;
};

// What one export reads and how it writes each row.
struct ExportPlan {
  const std::vector<std::string>& header;
  const char* pageSQL;
  Param firstKey;
  // The exported cells of one row (the key column excluded), before the safety rule.
  void (*cells)(const Row& row, std::vector<std::string>& out);
  Param (*keyOf)(const Row& row);
};

// Skips column 0 (the paging key) and writes the do-not-call integer as はい for any non-zero value,
// いいえ for zero.
void leadCells(const Row& row, std::vector<std::string>& out) {
  out.clear();
  for (size_t i = 1; i < row.size(); ++i) {
    out.push_back(i == kDoNotCallColumn ? (dbint(row, i) != 0 ? "はい" : "いいえ")
                                        : dbtext(row, i));
  }
}

// Keeps column 0, because the call export shows the call id as its first column.
void plainCells(const Row& row, std::vector<std::string>& out) {
  out.clear();
  for (size_t i = 0; i < row.size(); ++i) out.push_back(dbtext(row, i));
}

Param leadKey(const Row& row) {
  return dbint(row, 0);
}
Param callKey(const Row& row) {
  return dbtext(row, 0);
}

// The lock covers only this query, so rows are formatted and written while other requests can use
// the Store.
Result<Rows> queryPage(Store& store, const char* sql, const Param& after) {
  std::lock_guard<std::mutex> lock(store.mu);
  return store.db.Query(sql, {after});
}

// Keyset paging, for example with 2500 leads: the queries return 1000, 1000 and 500 rows, and the
// short third page ends the loop. With exactly 2000 leads, a third query returns no rows, the
// flush is a no-op, and the export ends with OK.
Status exportPaged(Store& store, const CSVWriter& writer, const ExportPlan& plan) {
  BufferedOutput out(writer);
  out.buffer() += kByteOrderMark;
  appendCSVRecord(out.buffer(), plan.header);
  Param after = plan.firstKey;
  std::vector<std::string> cells;
  while (true) {
    Result<Rows> page = queryPage(store, plan.pageSQL, after);
    if (!page.ok()) return page.error();
    for (const Row& row : page.value()) {
      plan.cells(row, cells);
      // The apostrophe is added before quoting, so a cell that also needs quotes carries its
      // apostrophe inside the quotes.
      for (std::string& cell : cells) cell = excelSafeCSVCell(cell);
      appendCSVRecord(out.buffer(), cells);
      Status st = out.flushIfFull();
      if (!st.ok()) return st;
    }
    // Flushing at each page end sends a page's rows before the next query. On an empty table, it
    // also sends the byte-order mark and header on the first pass.
    Status st = out.flush();
    if (!st.ok()) return st;
    if (page.value().size() < size_t(kPageRows)) return OkStatus();
    // The next page starts after the last key of this one. Leads page by integer id from 0, calls
    // by text id from the empty string.
    after = plan.keyOf(page.value().back());
  }
}

// The download is written while it is read from the database: one page of rows
// at a time, held back by a slow reader, so memory stays flat however many rows.
void streamCSV(Store& store, Exchange& ex, const std::string& kind,
               Status (*exporter)(Store&, const CSVWriter&), const char* failurePrefix) {
  // The status and headers must be set before startStream, since after that they are already on
  // their way to the client.
  ex.res.status = 200;
  setHeader(ex.res, "Content-Type", "text/csv; charset=utf-8");
  setHeader(ex.res, "Cache-Control", "no-store");
  setHeader(ex.res, "X-Content-Type-Options", "nosniff");
  setHeader(ex.res, "Content-Disposition",
            "attachment; filename=Velmora_Kestova_Lite_" + kind + "_" +
                localStampForFileName().substr(0, 8) + ".csv");
  std::shared_ptr<ResponseStream> out = ex.res.startStream();
  Status st = exporter(store, [&out](std::string_view piece) { return out->write(piece); });
  if (!st.ok()) {
    // The status is already sent: the download is cut, and the cause noted here.
    std::fprintf(stderr, "%s%s\n", failurePrefix, st.error().message().c_str());
    // Once the 200 has been sent, an error cannot be reported to the client; aborting cuts the
    // stream so the partial file does not end as a complete one.
    out->abort();
    return;
  }
  out->finish();
}

}  // namespace

// Worked cases: " =1" skips one blank, finds '=' and returns "' =1". "   " runs off the end, so it
// is unchanged. "\tplain" is caught by the first-character test even though the tab is also
// skipped as a blank.
std::string excelSafeCSVCell(std::string_view cell) {
  if (cell.empty()) return std::string();
  size_t first = 0;
  while (first < cell.size() && isBlank(cell[first])) ++first;
  bool formulaLike = first < cell.size() && (cell[first] == '=' || cell[first] == '+' ||
                                             cell[first] == '-' || cell[first] == '@');
  // Reading cell[0] is valid because the empty cell has already returned.
  bool controlFirst = cell[0] == '\t' || cell[0] == '\r' || cell[0] == '\n';
  if (formulaLike || controlFirst) return "'" + std::string(cell);
  return std::string(cell);
}

bool csvFieldNeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  size_t i = 0;
  // Only the first code point is decoded, starting at offset 0, so a field with trailing spaces
  // such as "trail " stays unquoted.
  return isUnicodeSpace(decodeUTF8(field, i));
}

void appendCSVRecord(std::string& out, const std::vector<std::string>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    const std::string& f = fields[i];
    if (!csvFieldNeedsQuotes(f)) {
      out += f;
      continue;
    }
    out.push_back('"');
    // Each inner quote is written twice, so say "hi" becomes "say ""hi""" inside the outer quotes.
    for (char c : f) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out.push_back('\n');
}

Status ExportLeadCSV(Store& store, const CSVWriter& writer) {
  return exportPaged(store, writer, {kLeadHeader, kLeadPageSQL, int64_t{0}, leadCells, leadKey});
}

Status ExportCallsCSV(Store& store, const CSVWriter& writer) {
  return exportPaged(store, writer, {kCallHeader, kCallPageSQL, "", plainCells, callKey});
}

void exportCSVHandler(Store& store, Exchange& ex) {
  streamCSV(store, ex, "leads", ExportLeadCSV, "export failed: ");
}

void exportCallsHandler(Store& store, Exchange& ex) {
  streamCSV(store, ex, "calls", ExportCallsCSV, "call export failed: ");
}
