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

// A place in the queue's order: the lead's id and, in smart order, its blocked
// flag and score as the page showed them. A page may start right after such a
// place instead of at an offset, so that leads which left the filter since the
// previous page (the ones just called, typically) cannot shift the rest past
// the reader. A place without its key takes the lead's present key.
struct QueuePlace {
  int64_t id = 0;
  bool inclusive = false;  // the page starts at the place itself
  std::optional<int64_t> blocked;
  std::optional<int64_t> score;
};

struct LeadListRequest {
  int64_t offset = 0;  // ignored when `after` is set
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
  std::optional<QueuePlace> after;
};

struct LeadPage {
  std::vector<Lead> items;
  int64_t total = 0;
  int64_t offset = 0;  // with `after`: how many matches come before the page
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

// One row of a single-pass plan, and a lead's key in the queue's order (in id
// order the flag and score are 0).
struct LeadMatch {
  int64_t id = 0;
  int64_t blocked = 0;
  int64_t score = 0;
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
  SQLText count;      // two statements: SELECT count(*) of every match
  SQLText page;       // two statements: the page, with the lead column list
  SQLText preceding;  // two statements after a place: count(*) of the matches up to it
  SQLText matches;    // single pass: id (and in smart order the blocked flag and score)
  std::optional<LeadMatch> after;  // the place the page starts after
};

// The SQL of one request at the local minute `now`, for the page at the request's
// offset or, with `after`, for the page right after that key (the request's place
// once its key is known). Fails only for a free search longer than 150 characters.
Result<LeadQueryPlan> planLeadQuery(const LeadListRequest& request, const std::string& now,
                                    const SearchTables& tables,
                                    std::optional<LeadMatch> after = std::nullopt);

// Counts a stream of matches and keeps the ones that fall on the page: in id
// order the stream comes sorted; in smart order the best offset+limit are kept
// and ordered by blocked flag, score (descending) and id. With a place `after`,
// the page is the first `limit` matches beyond it, and the matches up to it are
// only counted.
class PageWindow {
 public:
  PageWindow(bool smart, int64_t offset, int64_t limit,
             std::optional<LeadMatch> after = std::nullopt);
  void add(const LeadMatch& match);
  int64_t total() const { return total_; }
  int64_t preceding() const { return preceding_; }  // matches up to the place
  std::vector<int64_t> ids() const;                 // the page, in order

  // Whether `a` comes before `b` in the queue's order.
  static bool before(const LeadMatch& a, const LeadMatch& b);

 private:
  bool smart_;
  int64_t offset_;
  int64_t end_;
  std::optional<LeadMatch> after_;
  int64_t total_ = 0;
  int64_t preceding_ = 0;
  int64_t considered_ = 0;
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

// How many leads that match the request's filter were never called (status
// 未架電); 0 when the filter asks for another status. Takes the Store mutex.
Result<int64_t> CountUncalled(Store& store, const LeadListRequest& request);

// GET /api/queue-progress with the filter parameters of /api/leads: the
// uncalled leads left in that filter and today's calls, for the queue bar.
void handleQueueProgress(Store& store, Exchange& ex);
