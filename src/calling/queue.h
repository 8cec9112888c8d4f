// The calling queue and the search list: one filtered, counted and paged view of
// the leads, in id order or in the smart order of the operator's priority rules,
// where every lead on a smart page carries its score and the reason for its place.
// Leads marked do-not-call (or with the status 架電禁止) always come last in smart
// order. The query is planned as pure text plus parameters so that the plan can be
// inspected and run elsewhere (the benchmarks run exactly this SQL).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calling/lead_records.h"
#include "calling/priority_rules.h"
#include "http/exchange.h"
#include "storage/search_index.h"
#include "storage/store.h"

struct LeadListRequest {
  int64_t offset = 0;
  int64_t limit = 0;
  std::string query;  // free search
  std::string status;
  bool onlyDue = false;
  std::string researchQuery;
  std::string industry;
  std::string source;
  std::string order;  // "smart" or anything else (id order)
  std::string smartFactors;
  std::string smartRules;
};

struct LeadPage {
  std::vector<Lead> items;
  int64_t total = 0;
  int64_t offset = 0;
  int64_t limit = 0;
  std::string order;
};

JSON leadPageJSON(const LeadPage& page);

struct SQLText {
  std::string sql;
  Params params;
};

// Which optional tables the free search may look into, and the search index's
// matches when it answers the free search (else the search scans).
struct SearchTables {
  bool deals = false;
  bool salesVisits = false;
  std::optional<IndexedMatches> indexed;
};

// How one request reads the leads. With cheap filters (none, status, due) the
// count and the page are two statements that the indexes serve. With a filter
// that scans (free search, research, industry, list source) one statement
// yields every match with what its place needs, and the page is picked from that
// stream, so the filter is evaluated once rather than twice.
struct LeadQueryPlan {
  bool smart = false;
  std::vector<PriorityRule> rules;  // resolved rules (smart order only)
  int64_t offset = 0;
  int64_t limit = 0;
  bool singlePass = false;
  SQLText count;    // two statements: SELECT count(*) of every match
  SQLText page;     // two statements: the page, with the lead column list
  SQLText matches;  // single pass: id (and in smart order the blocked flag and score)
};

// The SQL of one request at the local minute `now`. Fails only for a free search
// longer than 150 characters.
Result<LeadQueryPlan> planLeadQuery(const LeadListRequest& request, const std::string& now,
                                    const SearchTables& tables);

// One row of a single-pass plan.
struct LeadMatch {
  int64_t id = 0;
  int64_t blocked = 0;
  int64_t score = 0;
};

// Counts a stream of matches and keeps the ones that fall on the page: in id
// order the stream comes sorted; in smart order the best offset+limit are kept
// and ordered by blocked flag, score (descending) and id.
class PageWindow {
 public:
  PageWindow(bool smart, int64_t offset, int64_t limit);
  void add(const LeadMatch& match);
  int64_t total() const { return total_; }
  std::vector<int64_t> ids() const;  // the page, in order

 private:
  static bool before(const LeadMatch& a, const LeadMatch& b);
  bool smart_;
  int64_t offset_;
  int64_t end_;
  int64_t total_ = 0;
  std::vector<LeadMatch> kept_;
};

// The lead column list of the given leads (in no particular order).
SQLText leadsByIdSQL(const std::vector<int64_t>& ids);

// Score and reason of one lead of a smart page, as the page explains it.
void explainSmartPlace(Lead& lead, const LeadListRequest& request,
                       const std::vector<PriorityRule>& rules, const std::string& now);

// The queue page. Takes the Store mutex.
Result<LeadPage> ListOrderedIndustrySourceRules(Store& store, const LeadListRequest& request);

// Any method on /api/leads.
void handleLeads(Store& store, Exchange& ex);
