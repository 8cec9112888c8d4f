// Store: the persistence object of the process. It owns the one database
// connection and the one mutex that serialises all database work: every public
// Store operation (here and in the subsystem files that take a Store&) holds `mu`
// for its whole run, and helpers whose names end in Locked expect the caller to
// hold it. Transactions are opened and closed inside that lock.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "storage/native_conn.h"
#include "util/result.h"

// Records of the lead-details and sales-pipeline operations (src/pipeline/).
struct Lead;
struct ManualLeadInput;
struct LeadResearch;
struct ProductTemplate;
struct DealInput;
struct DealList;
struct SalesVisit;
struct SalesVisitPage;
struct VisitEditHistoryItem;

// The free-search index's state (storage/search_index.h).
class SearchIndex;
struct SearchIndexDeleter {
  void operator()(SearchIndex* index) const;
};

// Values of lead fields keyed by field key, as the browser last showed or now wants them.
using FieldValues = std::map<std::string, std::string>;

class Store {
 public:
  std::mutex mu;
  std::filesystem::path dir;  // the data folder; backups go to dir/backups
  NativeConn db;
  // The free-search index attached to `db`; null until opened. Declared after db,
  // so it goes first.
  std::unique_ptr<SearchIndex, SearchIndexDeleter> search;

  // Opens kestova.sqlite3 in `dir` (creating the folder, 0700) and brings it to
  // the current layout. Any failure closes the connection and is returned.
  static Result<std::unique_ptr<Store>> NewStore(const std::filesystem::path& dir);

  // Closes the connection once running operations are done (takes the mutex).
  void Close();

  // First column of the first row as an integer (0 without rows). Caller holds mu.
  Result<int64_t> scalar(std::string_view sql, const Params& params = {});

  // Whether the database `schema` ("main" or an attached one) has the table. Caller holds mu.
  Result<bool> hasTable(std::string_view schema, std::string_view table);

  // --- Lead details and sales pipeline; defined in src/pipeline/. Each takes mu
  // for its database work and runs every write as one transaction, so a refusal
  // or a conflict leaves the database as it was.

  // A lead typed in by hand; answers the new lead's id as decimal text.
  Result<std::string> AddManualLead(const ManualLeadInput& input);

  // E-mail, fax and web site, written only when the stored values still equal
  // `expected`; answers the lead with the new values.
  Result<Lead> SaveContactDetails(const std::string& leadID, const FieldValues& expected,
                                  const FieldValues& next);
  // Representative and contact person, under the same rule.
  Result<Lead> SaveLeadPeople(const std::string& leadID, const FieldValues& expected,
                              const FieldValues& next);

  // The lead's research document (revision 0 when none is stored).
  Result<LeadResearch> GetResearch(const std::string& leadID);
  // Saves `document` when its revision is the stored one; answers it with the new revision.
  Result<LeadResearch> SaveResearch(const std::string& leadID,
                                    const std::optional<LeadResearch>& document);

  Result<std::vector<ProductTemplate>> Templates();
  Result<ProductTemplate> SaveTemplate(ProductTemplate tmpl);

  // The five talk-script texts, in slot order.
  Result<std::vector<std::string>> Scripts();
  Status SaveScript(int64_t id, const std::string& body);

  Result<DealList> Deals(const std::string& stage);
  Status SaveDeal(const DealInput& input);

  Result<SalesVisit> SaveSalesVisit(const SalesVisit& visit);
  Result<SalesVisitPage> SalesVisitDetails(const std::string& leadID, int64_t dealID,
                                           int64_t offset);
  Result<std::vector<VisitEditHistoryItem>> VisitEditHistory(int64_t visitID);

  std::filesystem::path databasePath() const { return dir / "kestova.sqlite3"; }
  std::filesystem::path backupDir() const { return dir / "backups"; }

 private:
  explicit Store(std::filesystem::path d) : dir(std::move(d)) {}
};

// A write transaction (BEGIN IMMEDIATE) that rolls back unless commit() succeeded.
// The caller holds the Store mutex for the guard's whole life.
class Transaction {
 public:
  static Result<std::unique_ptr<Transaction>> begin(NativeConn& db);
  Status commit();
  ~Transaction();

  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  explicit Transaction(NativeConn& db) : db_(db) {}
  NativeConn& db_;
  bool done_ = false;
};

// Creates `path` with its parents; every folder the call creates gets mode 0700.
Status makePrivateDirs(const std::filesystem::path& path);
