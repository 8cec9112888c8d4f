/*
 * Imports leads from an uploaded CSV stream inside a single transaction. ImportCSVWithMapping
 * feeds the body to a CSVReader, whose records go to ImportRun. The first record maps the header;
 * after that, the Store mutex, the transaction and a statement cache are taken, and each later
 * record becomes a lead that is either inserted or, when its import key already exists, merged
 * into the stored lead by enrichExactDuplicate. Merging only fills blank fields and files review
 * items for any difference. ImportRun::finish commits and returns the counts that
 * importSummaryJSON turns into the reply; any failure leaves the transaction uncommitted.
 */
#include "calling/csv_import.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "calling/dnc_index.h"
#include "calling/import_reviews.h"
#include "storage/search_index.h"
#include "util/percent.h"
#include "util/text.h"
#include "util/time_format.h"

namespace {

// A row whose name (or its trade-name fallback) is longer than this in bytes is counted invalid
// and skipped, not cut.
constexpr size_t kMaxNameBytes = 1000;
// List source and acquisition date are cut to their byte limits with cutUTF8 rather than being
// rejected.
constexpr size_t kMaxListSourceBytes = 300;
constexpr size_t kMaxAcquiredOnBytes = 50;
constexpr size_t kMaxFileNameBytes = 300;
constexpr const char* kDefaultFileName = "import.csv";
// Always reported as the encoding, because the server checks for UTF-8 but never converts.
constexpr const char* kEncoding = "UTF-8 (browser converted)";
constexpr const char* kStatusDoNotCall = "架電禁止";

constexpr const char* kReasonDoNotCall = "架電禁止の相違（発信禁止状態は変更していません）";
constexpr const char* kReasonCorporateNumber = "法人番号不一致（補完を保留）";
constexpr const char* kReasonDiffers = "既存値とCSV値の相違（上書きなし）";

// The fields an imported duplicate may fill, in the order they are compared.
struct FillableField {
  const char* column;
  std::string Lead::*member;
};
// This order is also the order in which one duplicate's review items and fill history rows are
// written.
const FillableField kFillableFields[] = {
    {"trade_name", &Lead::trade_name},
    {"city", &Lead::city},
    {"industry", &Lead::industry},
    {"contact_name", &Lead::contact_name},
    {"representative_name", &Lead::representative_name},
    {"representative_mobile", &Lead::representative_mobile},
    {"email", &Lead::email},
    {"fax", &Lead::fax},
    {"website", &Lead::website},
    {"corporate_number", &Lead::corporate_number},
};

// Exactly 13 ASCII digits. Anything else, including full-width digits, is cleared from the lead
// and counted as invalid.
bool isCorporateNumber(const std::string& s) {
  return s.size() == 13 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A blocked cell counts only if its normalized form equals one of these words exactly. An empty or
// unknown cell leaves the lead callable unless its status is the do-not-call status.
bool blockedValue(const std::string& cell) {
  static const char* const kYes[] = {"1", "on", "yes", "true", "あり", "はい", "禁止"};
  std::string v = normalize(cell);
  return std::any_of(std::begin(kYes), std::end(kYes), [&](const char* y) { return v == y; });
}

// Row 12 with "行目: " puts "12行目: " in front of the cause's message.
Error rowError(int64_t row, const char* what, const Error& cause) {
  return cause.prefixed(std::to_string(row) + what);
}

// The last element of a slash-separated path, as a file name ("a/b.csv" -> "b.csv").
std::string baseName(std::string path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// X-File-Name carries the name percent-encoded as a query component; it is
// decoded here, once, and must then be UTF-8 text without line breaks or NUL.
Result<std::string> importFileName(const std::string& raw) {
  if (raw.empty()) return std::string(kDefaultFileName);
  const Error invalid("CSVファイル名が不正です");
  std::optional<std::string> name = queryUnescape(raw);
  if (!name || name->size() > kMaxFileNameBytes || !validUTF8(*name)) return invalid;
  // Built with an explicit length of 3, because a plain literal would end at the NUL and the NUL
  // would never be searched for.
  if (name->find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return invalid;
  // Backslashes count as separators too, so "C:\x\a.csv" reduces to "a.csv".
  std::replace(name->begin(), name->end(), '\\', '/');
  return baseName(*name);
}

// One import from the header row to the commit. Records arrive one at a time
// from the CSV reader; the first failure stops the reading and is kept. The lock,
// the transaction and the prepared statements are released in reverse order of
// their declaration: statements first, then the transaction (rolled back unless
// committed), then the mutex.
class ImportRun {
 public:
  // mapping_ is kept by reference, so the mapping must outlive the run; ImportCSVWithMapping's
  // parameter does.
  ImportRun(Store& store, const std::string& fileName,
            const std::optional<ExplicitMapping>& mapping)
      : store_(store), mapping_(mapping) {
    origin_.fileName = fileName;
  }

  bool onRecord(const CSVRecord& record) {
    // The UTF-8 check comes first for every record, the header included. A false return stops the
    // reader, and the error stays in failure_.
    Status st = !allUTF8(record) ? notUTF8() : header_ ? applyRow(record) : start(record);
    if (!st.ok()) failure_ = st.error();
    return st.ok();
  }

  Result<ImportSummary> finish(const Status& streamed) {
    // A recorded record failure wins over any stream error, since it is the cause the user can act
    // on.
    if (failure_) return *failure_;
    if (!streamed.ok()) {
      if (!header_) return streamed.error().prefixed("CSVの先頭行を読めません: ");
      return streamed.error().prefixed(
          "CSVを最後まで読み込めなかったため取り込みを取り消しました: ");
    }
    // An empty body never produced a header, so no transaction exists to commit.
    if (!header_) return Error("CSVの先頭行を読めません: EOF");
    // The statement cache is dropped before the search update and the commit, while the lock and
    // the transaction are still held.
    sql_.reset();
    if (Status s = deferLeadSearchLocked(store_, std::move(touched_)); !s.ok()) return s.error();
    Status committed = tx_->commit();
    if (!committed.ok()) return committed.error();
    return summary_;
  }

 private:
  // The page converts every file to UTF-8 before upload; other bytes would be
  // stored as text that no reader of the database can read back.
  static bool allUTF8(const CSVRecord& record) {
    for (size_t i = 0; i < record.size(); ++i) {
      if (!validUTF8(record[i])) return false;
    }
    return true;
  }

  Error notUTF8() {
    Error cause("UTF-8ではない文字があります");
    if (!header_) return cause.prefixed("CSVの先頭行を読めません: ");
    return rowError(summary_.rows + 1, "行目: ", cause);
  }

  Status start(const CSVRecord& record) {
    // A rejected header returns before the lock is taken, so a bad file never blocks the Store.
    Result<ImportHeader> mapped = mapImportHeader(record, mapping_);
    if (!mapped.ok()) return mapped.error();
    header_ = std::move(mapped.value());
    describeHeader();
    // From here until the run is destroyed, the Store mutex stays held, including while later
    // chunks of the body arrive.
    lock_ = std::unique_lock<std::mutex>(store_.mu);
    Result<std::unique_ptr<Transaction>> tx = Transaction::begin(store_.db);
    if (!tx.ok()) return tx.error();
    tx_ = std::move(tx.value());
    sql_.emplace(store_.db);
    // One timestamp serves every source row, review item and history row of this import.
    origin_.at = nowISO();
    return OkStatus();
  }

  void describeHeader() {
    // Each target with a column marks that column as used. Unused header cells with text are
    // reported as ignored, and blank ones are dropped.
    std::vector<bool> used(header_->cells.size(), false);
    for (int t = 0; t < kImportTargetCount; ++t) {
      int column = header_->columns[t];
      if (column < 0) continue;
      used[column] = true;
      summary_.mapped_headers.emplace_back(importTargetKey(t), header_->cells[column]);
    }
    for (size_t c = 0; c < used.size(); ++c) {
      if (!used[c] && !header_->cells[c].empty()) {
        summary_.ignored_headers.push_back(header_->cells[c]);
      }
    }
  }

  std::string cell(const CSVRecord& record, int target) const {
    int column = header_->columns[target];
    // A missing mapping or a short record yields an empty cell rather than an error.
    if (column < 0 || static_cast<size_t>(column) >= record.size()) return "";
    return trimSpace(record[column]);
  }

  Lead leadFromRecord(const CSVRecord& r, int64_t row) {
    Lead l;
    l.trade_name = cell(r, kTargetTrade);
    l.name = cell(r, kTargetName);
    if (l.name.empty()) l.name = l.trade_name;
    l.phone = cell(r, kTargetPhone);
    l.address = cell(r, kTargetAddress);
    l.city = cell(r, kTargetCity);
    l.industry = cell(r, kTargetIndustry);
    l.contact_name = cell(r, kTargetContact);
    l.representative_name = cell(r, kTargetRepresentativeName);
    l.representative_mobile = cell(r, kTargetRepresentativeMobile);
    l.email = cell(r, kTargetEmail);
    l.fax = cell(r, kTargetFax);
    l.website = cell(r, kTargetWebsite);
    l.memo = cell(r, kTargetMemo);
    l.callback_at = cell(r, kTargetCallback);
    l.appointment_at = cell(r, kTargetAppointment);
    l.import_key = importKey(l.name, l.phone, l.address);
    // Rows with neither phone nor address never match another lead.
    if (l.phone.empty() && l.address.empty()) {
      // Row 7 of "a.csv" gets "|a.csv|7" appended, which makes its key unique within that file's
      // rows.
      l.import_key += "|" + origin_.fileName + "|" + std::to_string(row);
    }
    l.status = cell(r, kTargetStatus);
    // An empty status cell starts the lead as not yet called.
    if (l.status.empty()) l.status = kStatusNotCalled;
    l.corporate_number = cell(r, kTargetCorporateNumber);
    if (!l.corporate_number.empty() && !isCorporateNumber(l.corporate_number)) {
      l.corporate_number.clear();
      ++summary_.invalid_corporate_numbers;
    }
    std::string source = cell(r, kTargetListSource);
    // When the row names no source, the import's file name is used.
    l.list_source = cutUTF8(source.empty() ? origin_.fileName : source, kMaxListSourceBytes);
    l.list_acquired_on = cutUTF8(cell(r, kTargetListAcquiredOn), kMaxAcquiredOnBytes);
    // The status alone can set the do-not-call flag, even when the blocked column is empty.
    l.do_not_call = l.status == kStatusDoNotCall || blockedValue(cell(r, kTargetBlocked));
    return l;
  }

  Status applyRow(const CSVRecord& record) {
    // The row is counted before validation, so error numbers count every data row, invalid ones
    // included; 1 is the first row after the header.
    int64_t row = ++summary_.rows;
    std::string name = cell(record, kTargetName);
    if (name.empty()) name = cell(record, kTargetTrade);
    // An empty or oversized name is not an error: the row is counted invalid and the import goes
    // on.
    if (name.empty() || name.size() > kMaxNameBytes) {
      ++summary_.invalid;
      return OkStatus();
    }
    Lead lead = leadFromRecord(record, row);
    Result<int64_t> inserted = sql_->exec(kInsertLeadSQL, insertLeadParams(lead));
    if (!inserted.ok()) return rowError(row, "行目: ", inserted.error());
    // A result of 1 means a new lead. Anything else is treated as an existing lead with the same
    // import key.
    if (inserted.value() == 1) {
      Status applied = afterInsert(lead, row);
      if (!applied.ok()) return applied;
      return recordSource(lead, row);
    }
    Result<int64_t> stored = afterDuplicate(lead, row);
    if (!stored.ok()) return stored.error();
    return insertSource(lead, stored.value(), row);
  }

  Status afterInsert(const Lead& lead, int64_t row) {
    // The corporate-number check runs first; the counter moves only after this check and the
    // blocked-number entry have both succeeded.
    if (!lead.corporate_number.empty()) {
      Status st = fileCorporateCandidate(lead);
      if (!st.ok()) return rowError(row, "行目: ", st.error());
    }
    if (lead.do_not_call) {
      Status st = addBlockedNumberLocked(store_.db, lead.phone);
      if (!st.ok()) return rowError(row, "行目: ", st.error());
    }
    ++summary_.inserted;
    return OkStatus();
  }

  // Another company record with the same corporate number is flagged on the new
  // lead, not merged.
  Status fileCorporateCandidate(const Lead& lead) {
    // The lowest-id lead with the same number but a different import key is the one named in the
    // review item.
    Result<std::optional<Row>> other = sql_->queryRow(
        "SELECT id, name FROM leads WHERE corporate_number = ? AND import_key <> ? "
        "ORDER BY id LIMIT 1",
        {lead.corporate_number, lead.import_key});
    if (!other.ok()) return other.error();
    if (!other.value()) return OkStatus();
    Result<std::optional<Row>> self =
        sql_->queryRow("SELECT id FROM leads WHERE import_key = ?", {lead.import_key});
    if (!self.ok()) return self.error();
    // The lead was just inserted under this key, so finding no row here is reported as an error.
    if (!self.value()) return Error("重複元がありません");
    const Row& o = *other.value();
    ImportReviewItem item;
    item.leadID = dbint(*self.value(), 0);
    item.field = "corporate_candidate";
    item.existing = dbtext(o, 1) + " (ID:" + dbtext(o, 0) + ")";
    item.incoming = lead.name;
    item.source = lead.list_source;
    item.reason =
        "法人番号 " + lead.corporate_number + " が一致・別企業レコード（統合していません）";
    item.createdAt = origin_.at;
    Status st = addImportReviewLocked(*sql_, item);
    if (!st.ok()) return st;
    ++summary_.corporate_candidates;
    return OkStatus();
  }

  // Answers the stored lead's id.
  Result<int64_t> afterDuplicate(const Lead& lead, int64_t row) {
    // The counters change only after a successful merge. enriched counts leads that gained at
    // least one field, while filled_fields counts the fields themselves.
    Result<EnrichResult> enriched = enrichExactDuplicate(*sql_, lead, origin_);
    if (!enriched.ok()) return rowError(row, "行目の重複補完失敗: ", enriched.error());
    const EnrichResult& e = enriched.value();
    ++summary_.duplicate;
    summary_.filled_fields += e.filled;
    summary_.conflicts += e.conflicts;
    if (e.filled > 0) ++summary_.enriched;
    if (e.doNotCallConflict) ++summary_.blocked_conflicts;
    return e.leadID;
  }

  // The lead's id is looked up first so that the source row goes in with a plain
  // INSERT: an INSERT ... SELECT makes SQLite keep undo data for the statement,
  // and in a long import that data ends up written to a temporary file per row.
  Status recordSource(const Lead& lead, int64_t row) {
    Result<std::optional<Row>> found =
        sql_->queryRow("SELECT id FROM leads WHERE import_key = ?", {lead.import_key});
    if (!found.ok()) return rowError(row, "行目: ", found.error());
    // If no lead has the key, no source row is written and the row still succeeds.
    if (!found.value()) return OkStatus();
    return insertSource(lead, dbint(*found.value(), 0), row);
  }

  Status insertSource(const Lead& lead, int64_t leadID, int64_t row) {
    // A conflicting source row is skipped rather than failing the import.
    Result<int64_t> r = sql_->exec(
        "INSERT INTO lead_import_sources(lead_id, source_name, acquired_on, imported_at) "
        "VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING",
        {leadID, lead.list_source, lead.list_acquired_on, origin_.at});
    if (!r.ok()) return rowError(row, "行目: ", r.error());
    // Duplicates are pushed too, so the same id can appear more than once.
    touched_.push_back(leadID);
    return OkStatus();
  }

  Store& store_;
  const std::optional<ExplicitMapping>& mapping_;
  ImportOrigin origin_;
  std::optional<ImportHeader> header_;
  ImportSummary summary_;
  std::optional<Error> failure_;
  std::vector<int64_t> touched_;  // every lead a row created or changed
  std::unique_lock<std::mutex> lock_;
  std::unique_ptr<Transaction> tx_;
  std::optional<StatementCache> sql_;
};

}  // namespace

JSON importSummaryJSON(const ImportSummary& s) {
  // Targets become keys of a JSON object holding the header text each one was mapped from.
  JSONMap mapped = JSONMap::object();
  for (const auto& [target, header] : s.mapped_headers) mapped[target] = header;
  JSON j;
  j["rows"] = s.rows;
  j["inserted"] = s.inserted;
  j["duplicate"] = s.duplicate;
  j["enriched"] = s.enriched;
  j["filled_fields"] = s.filled_fields;
  j["conflicts"] = s.conflicts;
  j["blocked_conflicts"] = s.blocked_conflicts;
  j["corporate_candidates"] = s.corporate_candidates;
  j["invalid_corporate_numbers"] = s.invalid_corporate_numbers;
  j["invalid"] = s.invalid;
  j["encoding"] = kEncoding;
  j["mapped_headers"] = JSON(mapped);
  j["ignored_headers"] = s.ignored_headers;
  return j;
}

Result<ImportSummary> ImportCSVWithMapping(Store& store, const BodyStream& body,
                                           const std::string& fileName,
                                           const std::optional<ExplicitMapping>& mapping) {
  ImportRun run(store, fileName, mapping);
  // The reader keeps reading only while the run accepts each record.
  CSVReader reader([&run](const CSVRecord& record) { return run.onRecord(record); });
  Status streamed = body([&reader](std::string_view chunk) { return reader.feed(chunk); });
  // The reader's finish is called only after the whole body has arrived; after a cut stream,
  // run.finish reports the stream error instead.
  if (streamed.ok()) reader.finish();
  return run.finish(streamed);
}

Result<EnrichResult> enrichExactDuplicate(StatementCache& sql, const Lead& incoming,
                                          const ImportOrigin& origin) {
  // The stored lead is found by the same import key that made the insert conflict.
  Result<std::optional<Row>> found =
      sql.queryRow(std::string("SELECT ") + kLeadColumns + " FROM leads WHERE import_key = ?",
                   {incoming.import_key});
  if (!found.ok()) return found.error();
  if (!found.value()) return Error("重複元がありません");
  const Lead stored = leadFromRow(*found.value());
  const int64_t leadID = dbint(*found.value(), 0);
  EnrichResult out;
  out.leadID = leadID;
  auto fileReview = [&](const char* field, const std::string& existing, const std::string& value,
                        const char* reason) {
    ++out.conflicts;
    return addImportReviewLocked(
        sql, {leadID, field, existing, value, origin.fileName, reason, origin.at});
  };

  // A difference in the do-not-call flag is only filed for review; the stored flag is never
  // changed here, and merging goes on.
  if (stored.do_not_call != incoming.do_not_call) {
    out.doNotCallConflict = true;
    Status st = fileReview("do_not_call", stored.do_not_call ? "true" : "false",
                           incoming.do_not_call ? "true" : "false", kReasonDoNotCall);
    if (!st.ok()) return st.error();
  }
  // Both numbers must be present and different to block the merge. The incoming number is already
  // trimmed and validated by leadFromRecord.
  std::string storedNumber = trimSpace(stored.corporate_number);
  if (!storedNumber.empty() && !incoming.corporate_number.empty() &&
      storedNumber != incoming.corporate_number) {
    // A different company may hide behind the same key: fill nothing from this row.
    Status st = fileReview("corporate_number", stored.corporate_number, incoming.corporate_number,
                           kReasonCorporateNumber);
    if (!st.ok()) return st.error();
    return out;
  }
  // For example, a blank stored city with incoming "渋谷区" is filled and logged, while a stored
  // email differing from the incoming one is filed for review. An empty incoming value is ignored
  // either way.
  for (const FillableField& f : kFillableFields) {
    const std::string& value = incoming.*f.member;
    if (value.empty()) continue;
    const std::string& current = stored.*f.member;
    // A stored value that is only white space counts as blank and may be filled.
    if (!trimSpace(current).empty()) {
      if (normalize(current) != normalize(value)) {
        Status st = fileReview(f.column, current, value, kReasonDiffers);
        if (!st.ok()) return st.error();
      }
      continue;
    }
    std::string column = f.column;
    // The column name always comes from kFillableFields. The WHERE clause also requires the value
    // read earlier, so a lead changed in between is left alone.
    Result<int64_t> changed =
        sql.exec("UPDATE leads SET " + column + " = ? WHERE id = ? AND " + column + " = ?",
                 {value, leadID, current});
    if (!changed.ok()) return changed.error();
    // No row updated means the stored value no longer matched; this counts as a conflict with no
    // review item.
    if (changed.value() == 0) {
      ++out.conflicts;
      continue;
    }
    // The history row records the old value as empty and names the CSV file as its origin.
    Result<int64_t> logged = sql.exec(
        "INSERT INTO lead_field_changes(lead_id, field_name, old_value, new_value, origin, "
        "changed_at) VALUES (?, ?, '', ?, ?, ?)",
        {leadID, column, value, "CSV: " + origin.fileName, origin.at});
    if (!logged.ok()) return logged.error();
    ++out.filled;
  }
  return out;
}

void handleImport(Store& store, Exchange& ex) {
  // The file name and mapping headers are checked before any of the body is read, and each failure
  // answers 400.
  Result<std::string> fileName = importFileName(ex.header("X-File-Name"));
  if (!fileName.ok()) return errorResp(ex.res, 400, fileName.error());
  Result<std::optional<ExplicitMapping>> mapping = parseMappingHeader(ex.header("X-CSV-Mapping"));
  if (!mapping.ok()) return errorResp(ex.res, 400, mapping.error());
  Result<ImportSummary> summary = ImportCSVWithMapping(
      store, [&ex](const auto& sink) { return ex.body.stream(sink); }, fileName.value(),
      mapping.value());
  if (!summary.ok()) return errorResp(ex.res, 400, summary.error());
  jsonResp(ex.res, 200, importSummaryJSON(summary.value()));
}
