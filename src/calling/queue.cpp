#include "calling/queue.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>

#include "calling/stats.h"
#include "storage/search_text.h"
#include "util/integer_text.h"
#include "util/text.h"
#include "util/time_format.h"

namespace {

constexpr int64_t kDefaultLimit = 30;
constexpr int64_t kMaxLimit = 100;
constexpr size_t kMaxQueryChars = 150;
constexpr size_t kMaxFilterBytes = 300;
constexpr int64_t kBlockedScore = -10000;
constexpr int64_t kMaxPlaceScore = 1000000;

constexpr const char* kQueryTooLong = "フリー検索は150文字以内で入力してください";
constexpr const char* kResearchTooLong = "情報収集の検索語が長すぎます";
constexpr const char* kIndustryTooLong = "業種の検索条件が長すぎます";
constexpr const char* kSourceTooLong = "リスト名が長すぎます";
constexpr const char* kBlockedReason = "架電禁止（優先対象外・発信不可）";
constexpr const char* kNoRuleReason = "通常順位（条件に該当なし）";
constexpr const char* kNoFactorReason = "通常順位（選択条件に該当なし）";
constexpr const char* kStatusBlocked = "架電禁止";

bool hasASCIILetter(const std::string& s) {
  for (char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  }
  return false;
}

// Containment of the lowered needle in the lowered column. When the needle has no
// ASCII letter, folding the column cannot create or destroy a match (lower() only
// changes letters, and no letter can be part of the match), so the column is
// compared as stored and the copy lower() makes of every value is saved.
class Containment {
 public:
  explicit Containment(const std::string& text)
      : needle_(sqliteLower(text)), fold_(hasASCIILetter(needle_)) {}

  std::string test(const std::string& column, Params& params) const {
    params.push_back(needle_);
    return fold_ ? "instr(lower(" + column + "),?)>0" : "instr(" + column + ",?)>0";
  }

  // "a OR b OR ..." over several columns.
  template <typename Columns>
  std::string any(const Columns& columns, Params& params) const {
    std::string out;
    for (const auto& c : columns) {
      if (!out.empty()) out += " OR ";
      out += test(c, params);
    }
    return out;
  }

 private:
  std::string needle_;
  bool fold_;
};

// The free search over the lead, its calls, research, import sources, deals and
// visits. Related rows are gathered by one uncorrelated subquery per table (run
// once, then looked up per lead) rather than probed per lead: deals has no index
// on lead_id, and one pass over each table is cheaper than a probe per lead.
std::string freeSearchClause(const std::string& query, const SearchTables& tables, Params& params) {
  // With the search index the matches are a set of ids it has already found.
  if (tables.indexed) {
    params.insert(params.end(), tables.indexed->params.begin(), tables.indexed->params.end());
    return "id IN (" + tables.indexed->sql + ")";
  }
  Containment c(query);
  std::string sql = c.any(kSearchedLeadColumns, params);
  for (const SearchedRelation& relation : kSearchedRelations) {
    std::string_view table = relation.table;
    if ((table == "deals" && !tables.deals) || (table == "sales_visits" && !tables.salesVisits)) {
      continue;
    }
    std::vector<const char*> columns;
    for (const char* column : relation.columns) {
      if (column != nullptr) columns.push_back(column);
    }
    sql += " OR id IN (SELECT lead_id FROM " + std::string(table) + " WHERE " +
           c.any(columns, params) + ")";
  }
  return sql;
}

// The trimmed free search; more than 150 characters fail the request.
Result<std::string> freeQuery(const LeadListRequest& r) {
  std::string query = trimSpace(r.query);
  if (codePointCount(query) > kMaxQueryChars) return Error(kQueryTooLong);
  return query;
}

// " WHERE ..." with every filter that is set, or "" without any (so that a bare
// count(*) can count the table without visiting each row).
Result<std::string> whereClause(const LeadListRequest& r, const std::string& now,
                                const SearchTables& tables, Params& params) {
  Result<std::string> checked = freeQuery(r);
  if (!checked.ok()) return checked.error();
  const std::string& query = checked.value();
  std::vector<std::string> conditions;
  if (!r.status.empty()) {
    conditions.push_back("status=?");
    params.push_back(r.status);
  }
  if (!r.industry.empty()) {
    conditions.push_back("trim(industry)=?");
    params.push_back(r.industry);
  }
  if (!r.source.empty()) {
    conditions.push_back(
        "(list_source=? OR id IN (SELECT lead_id FROM lead_import_sources WHERE source_name=?))");
    params.push_back(r.source);
    params.push_back(r.source);
  }
  if (r.onlyDue) {
    // For a TEXT NOT NULL column > '' is the same test as != '', and it gives the
    // callback index a lower bound, so the many leads without a callback are
    // never visited.
    conditions.push_back("callback_at>'' AND callback_at<=?");
    params.push_back(now);
  }
  if (!r.researchQuery.empty()) {
    conditions.push_back("id IN (SELECT lead_id FROM lead_research WHERE " +
                         Containment(r.researchQuery).test("payload", params) + ")");
  }
  if (!query.empty()) conditions.push_back("(" + freeSearchClause(query, tables, params) + ")");
  std::string sql;
  for (const std::string& c : conditions) sql += (sql.empty() ? " WHERE " : " AND ") + c;
  return sql;
}

std::string blockedFlag() {
  return std::string("CASE WHEN do_not_call=1 OR status='") + kStatusBlocked +
         "' THEN 1 ELSE 0 END";
}

std::string withCondition(const std::string& where, const std::string& condition) {
  return where + (where.empty() ? " WHERE " : " AND ") + condition;
}

// Whether a lead's key in the queue's order compares with `place` as `op` says
// (">" for the leads after it, "<=" for those up to it). In smart order the key
// is the blocked flag, the score (descending) and the id, compared as one row value.
std::string placeCondition(const LeadQueryPlan& plan, const LeadMatch& place,
                           const std::string& now, const char* op, Params& params) {
  if (!plan.smart) {
    params.emplace_back(static_cast<long long>(place.id));
    return std::string("id") + op + "?";
  }
  std::string score = priorityScoreSQL(plan.rules, now, params);
  std::string sql = "(" + blockedFlag() + (score.empty() ? "" : ", -(" + score + ")") + ", id)" +
                    op + (score.empty() ? "(?,?)" : "(?,?,?)");
  params.emplace_back(static_cast<long long>(place.blocked));
  if (!score.empty()) params.emplace_back(static_cast<long long>(-place.score));
  params.emplace_back(static_cast<long long>(place.id));
  return sql;
}

// The key of the request's place: as the page showed it, or else the lead's
// present key; nullopt when neither exists (the page is then read at its offset).
// A place the page starts at becomes the key just before it: ids are whole numbers.
Result<std::optional<LeadMatch>> placeKeyLocked(Store& store, const LeadListRequest& r,
                                                const std::string& now) {
  if (!r.after) return std::optional<LeadMatch>();
  const QueuePlace& place = *r.after;
  LeadMatch key{place.id, place.blocked.value_or(0), place.score.value_or(0)};
  if (r.order == "smart" && (!place.blocked || !place.score)) {
    Params params;
    std::string score =
        priorityScoreSQL(parsePriorityRules(r.smartRules, r.smartFactors), now, params);
    params.emplace_back(static_cast<long long>(place.id));
    Result<Rows> rows = store.db.Query(
        "SELECT " + blockedFlag() + ", " + (score.empty() ? "0" : score) + " FROM leads WHERE id=?",
        params);
    if (!rows.ok()) return rows.error();
    if (rows.value().empty()) return std::optional<LeadMatch>();
    key.blocked = place.blocked.value_or(dbint(rows.value().front(), 0));
    key.score = place.score.value_or(dbint(rows.value().front(), 1));
  }
  if (r.order != "smart") key.blocked = key.score = 0;
  if (place.inclusive) --key.id;
  return std::optional<LeadMatch>(key);
}

// Filters that no index serves: each costs a pass over every lead (and, for the
// searches, over the attached tables).
bool hasScanningFilter(const LeadListRequest& r) {
  return !trimSpace(r.query).empty() || !r.researchQuery.empty() || !r.industry.empty() ||
         !r.source.empty();
}

bool onlyFreeSearch(const LeadListRequest& r) {
  return r.status.empty() && !r.onlyDue && r.researchQuery.empty() && r.industry.empty() &&
         r.source.empty();
}

std::string signedWeight(int64_t weight) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+lld", static_cast<long long>(weight));
  return buf;
}

void explainByRules(Lead& lead, const std::vector<PriorityRule>& rules, const std::string& now) {
  std::string reason;
  for (const PriorityRule& rule : rules) {
    if (!priorityRuleMatches(rule, lead, now)) continue;
    lead.smart_score += rule.weight;
    if (!reason.empty()) reason += "・";
    reason += priorityRuleLabel(rule) + "（" + signedWeight(rule.weight) + "）";
  }
  lead.smart_reason = reason.empty() ? kNoRuleReason : reason;
}

void explainByFactors(Lead& lead, const SmartFactors& f, const std::string& now) {
  std::vector<std::string> parts;
  if (f.due && !lead.callback_at.empty() && lead.callback_at <= now) {
    parts.push_back("再架電期限到来");
    lead.smart_score += kDueWeight;
  }
  if (f.fresh && lead.status == kStatusNotCalled) {
    parts.push_back("未架電");
    lead.smart_score += kNewWeight;
  }
  if (f.warm && (lead.status == "見込みあり" || lead.status == "再架電")) {
    parts.push_back("過去結果：" + lead.status);
    lead.smart_score += kWarmWeight;
  }
  std::string reason;
  for (const std::string& p : parts) reason += (reason.empty() ? "" : "・") + p;
  lead.smart_reason = reason.empty() ? kNoFactorReason : reason;
}

Status readPageLocked(Store& store, const LeadQueryPlan& p, LeadPage& page) {
  Result<int64_t> total = store.scalar(p.count.sql, p.count.params);
  if (!total.ok()) return total.error();
  page.total = total.value();
  page.offset = p.offset;
  if (p.after) {
    Result<int64_t> preceding = store.scalar(p.preceding.sql, p.preceding.params);
    if (!preceding.ok()) return preceding.error();
    page.offset = preceding.value();
  }
  return store.db.QueryEach(p.page.sql, p.page.params, [&](const Row& row) {
    page.items.push_back(leadFromRow(row));
    return true;
  });
}

Status readSinglePassLocked(Store& store, const LeadQueryPlan& p, LeadPage& page) {
  PageWindow window(p.smart, p.offset, p.limit, p.after);
  Status matched = store.db.QueryEach(p.matches.sql, p.matches.params, [&](const Row& row) {
    window.add({dbint(row, 0), dbint(row, 1), dbint(row, 2)});
    return true;
  });
  if (!matched.ok()) return matched;
  page.total = window.total();
  page.offset = p.after ? window.preceding() : p.offset;
  std::vector<int64_t> ids = window.ids();
  if (ids.empty()) return OkStatus();
  std::map<int64_t, Lead> byId;
  SQLText rows = leadsByIdSQL(ids);
  Status read = store.db.QueryEach(rows.sql, rows.params, [&](const Row& row) {
    byId[dbint(row, 0)] = leadFromRow(row);
    return true;
  });
  if (!read.ok()) return read;
  for (int64_t id : ids) page.items.push_back(std::move(byId[id]));
  return OkStatus();
}

// after_id (the page follows the lead) or from_id (the page starts with it), with
// place_blocked and place_score, the lead's key as the previous page showed it.
// Values that are not whole numbers count as absent.
std::optional<QueuePlace> placeFromQuery(Exchange& ex) {
  QueuePlace place;
  std::optional<int64_t> id = parseInt64(ex.query("after_id"));
  if (!id) {
    id = parseInt64(ex.query("from_id"));
    place.inclusive = true;
  }
  if (!id || *id < 0) return std::nullopt;
  place.id = *id;
  std::optional<int64_t> blocked = parseInt64(ex.query("place_blocked"));
  if (blocked) place.blocked = *blocked != 0 ? 1 : 0;
  // Scores are sums of at most twelve weights of ±500; the bound keeps negation safe.
  std::optional<int64_t> score = parseInt64(ex.query("place_score"));
  if (score) place.score = std::clamp<int64_t>(*score, -kMaxPlaceScore, kMaxPlaceScore);
  return place;
}

// The optional tables a free search looks into (looked up only for one), and the
// search index's matches when it can answer.
Result<SearchTables> searchTablesLocked(Store& store, const LeadListRequest& r) {
  if (trimSpace(r.query).empty()) return SearchTables{};
  Result<bool> deals = store.hasTable("main", "deals");
  if (!deals.ok()) return deals.error();
  Result<bool> visits = store.hasTable("main", "sales_visits");
  if (!visits.ok()) return visits.error();
  SearchTables tables{deals.value(), visits.value(), std::nullopt};
  // The index covers deals and visits; without their tables it would not match.
  if (tables.deals && tables.salesVisits) {
    Result<std::optional<IndexedMatches>> indexed = indexedMatchesLocked(store, trimSpace(r.query));
    if (indexed.ok()) {
      tables.indexed = std::move(indexed.value());
    } else {
      searchIndexFailedLocked(store);
    }
  }
  return tables;
}

Result<LeadPage> listLocked(Store& store, const LeadListRequest& r, const std::string& now,
                            const SearchTables& tables) {
  Result<std::optional<LeadMatch>> after = placeKeyLocked(store, r, now);
  if (!after.ok()) return after.error();
  Result<LeadQueryPlan> plan = planLeadQuery(r, now, tables, after.value());
  if (!plan.ok()) return plan.error();
  const LeadQueryPlan& p = plan.value();
  LeadPage page;
  Status read =
      p.singlePass ? readSinglePassLocked(store, p, page) : readPageLocked(store, p, page);
  if (!read.ok()) return read.error();
  if (p.smart) {
    for (Lead& lead : page.items) explainSmartPlace(lead, r, p.rules, now);
  }
  page.limit = p.limit;
  page.order = r.order;
  return page;
}

}  // namespace

JSON leadPageJSON(const LeadPage& page) {
  JSON items = JSON::array();
  for (const Lead& l : page.items) items.push_back(leadJSON(l));
  JSON j;
  j["items"] = std::move(items);
  j["total"] = page.total;
  j["offset"] = page.offset;
  j["limit"] = page.limit;
  j["order"] = page.order;
  return j;
}

Result<LeadQueryPlan> planLeadQuery(const LeadListRequest& r, const std::string& now,
                                    const SearchTables& tables, std::optional<LeadMatch> after) {
  LeadQueryPlan plan;
  plan.limit = r.limit < 1 ? kDefaultLimit : std::min(r.limit, kMaxLimit);
  plan.offset = after ? 0 : std::max<int64_t>(r.offset, 0);
  plan.after = after;
  plan.smart = r.order == "smart";
  if (plan.smart) plan.rules = parsePriorityRules(r.smartRules, r.smartFactors);
  plan.singlePass = hasScanningFilter(r);

  if (tables.indexed && !plan.smart && onlyFreeSearch(r)) {
    // Count and page straight from the index's ids.
    const IndexedMatches& m = *tables.indexed;
    std::string ids = "SELECT id FROM (" + m.sql + ")";
    plan.singlePass = false;
    plan.count = {"SELECT count(*) FROM (" + ids + ")", m.params};
    Params pageParams = m.params;
    if (after) {
      Params preceding = m.params;
      std::string upTo = placeCondition(plan, *after, now, "<=", preceding);
      plan.preceding = {"SELECT count(*) FROM (" + withCondition(ids, upTo) + ")",
                        std::move(preceding)};
      ids = withCondition(ids, placeCondition(plan, *after, now, ">", pageParams));
    }
    pageParams.emplace_back(plan.limit);
    pageParams.emplace_back(plan.offset);
    plan.page = {std::string("SELECT ") + kLeadColumns + " FROM leads WHERE id IN (" + ids +
                     " ORDER BY id LIMIT ? OFFSET ?) ORDER BY id",
                 std::move(pageParams)};
    return plan;
  }

  if (plan.singlePass) {
    // Every match once, with what its place needs; count and page come from
    // this one pass instead of evaluating the filter for each.
    Params params;
    std::string columns = "id";
    if (plan.smart) {
      std::string score = priorityScoreSQL(plan.rules, now, params);
      columns += ", " + blockedFlag() + ", " + (score.empty() ? "0" : score);
    }
    Result<std::string> where = whereClause(r, now, tables, params);
    if (!where.ok()) return where.error();
    plan.matches = {
        "SELECT " + columns + " FROM leads" + where.value() + (plan.smart ? "" : " ORDER BY id"),
        std::move(params)};
    return plan;
  }

  // Every statement binds the filter's parameters first.
  Params pageParams;
  Result<std::string> where = whereClause(r, now, tables, pageParams);
  if (!where.ok()) return where.error();
  plan.count = {"SELECT count(*) FROM leads" + where.value(), pageParams};
  std::string pageWhere = where.value();
  if (after) {
    Params preceding = pageParams;
    std::string upTo = placeCondition(plan, *after, now, "<=", preceding);
    plan.preceding = {"SELECT count(*) FROM leads" + withCondition(where.value(), upTo),
                      std::move(preceding)};
    pageWhere = withCondition(pageWhere, placeCondition(plan, *after, now, ">", pageParams));
  }
  std::string order = "id";
  if (plan.smart) {
    // A score without terms orders nothing (and SQLite would read a bare 0 in
    // ORDER BY as a column number), so it is left out.
    std::string score = priorityScoreSQL(plan.rules, now, pageParams);
    order = blockedFlag() + ", " + (score.empty() ? "" : score + " DESC, ") + "id";
  }
  pageParams.emplace_back(plan.limit);
  pageParams.emplace_back(plan.offset);
  plan.page = {std::string("SELECT ") + kLeadColumns + " FROM leads" + pageWhere + " ORDER BY " +
                   order + " LIMIT ? OFFSET ?",
               std::move(pageParams)};
  return plan;
}

PageWindow::PageWindow(bool smart, int64_t offset, int64_t limit, std::optional<LeadMatch> after)
    : smart_(smart),
      offset_(after ? 0 : offset),
      end_(offset_ > INT64_MAX - limit ? INT64_MAX : offset_ + limit),
      after_(after) {}

void PageWindow::add(const LeadMatch& m) {
  ++total_;
  if (after_ && !before(*after_, m)) {
    ++preceding_;
    return;
  }
  int64_t position = considered_++;
  if (!smart_) {
    // Matches arrive in id order.
    if (position >= offset_ && position < end_) kept_.push_back(m);
    return;
  }
  // The best end_ matches so far, the worst of them on top.
  if (static_cast<int64_t>(kept_.size()) < end_) {
    kept_.push_back(m);
    std::push_heap(kept_.begin(), kept_.end(), before);
  } else if (!kept_.empty() && before(m, kept_.front())) {
    std::pop_heap(kept_.begin(), kept_.end(), before);
    kept_.back() = m;
    std::push_heap(kept_.begin(), kept_.end(), before);
  }
}

bool PageWindow::before(const LeadMatch& a, const LeadMatch& b) {
  if (a.blocked != b.blocked) return a.blocked < b.blocked;
  if (a.score != b.score) return a.score > b.score;
  return a.id < b.id;
}

std::vector<int64_t> PageWindow::ids() const {
  std::vector<LeadMatch> page = kept_;
  if (smart_) {
    std::sort(page.begin(), page.end(), before);
    if (offset_ >= static_cast<int64_t>(page.size())) return {};
    page.erase(page.begin(), page.begin() + offset_);
  }
  std::vector<int64_t> out;
  for (const LeadMatch& m : page) out.push_back(m.id);
  return out;
}

SQLText leadsByIdSQL(const std::vector<int64_t>& ids) {
  SQLText q{std::string("SELECT ") + kLeadColumns + " FROM leads WHERE id IN (", {}};
  for (size_t i = 0; i < ids.size(); ++i) {
    q.sql += i == 0 ? "?" : ",?";
    q.params.emplace_back(static_cast<long long>(ids[i]));
  }
  q.sql += ")";
  return q;
}

void explainSmartPlace(Lead& lead, const LeadListRequest& r, const std::vector<PriorityRule>& rules,
                       const std::string& now) {
  lead.smart_score = 0;
  if (lead.do_not_call || lead.status == kStatusBlocked) {
    lead.smart_score = kBlockedScore;
    lead.smart_reason = kBlockedReason;
    return;
  }
  if (!r.smartRules.empty()) {
    explainByRules(lead, rules, now);
  } else {
    explainByFactors(lead, parseSmartFactors(r.smartFactors), now);
  }
}

Result<LeadPage> ListOrderedIndustrySourceRules(Store& store, const LeadListRequest& r) {
  std::lock_guard<std::mutex> lock(store.mu);
  if (Result<std::string> query = freeQuery(r); !query.ok()) return query.error();
  Result<SearchTables> tables = searchTablesLocked(store, r);
  if (!tables.ok()) return tables.error();
  std::string now = nowLocal();
  Result<LeadPage> page = listLocked(store, r, now, tables.value());
  if (!page.ok() && tables.value().indexed) {
    // The index failed to answer: it is rebuilt, and this search scans.
    searchIndexFailedLocked(store);
    tables.value().indexed.reset();
    page = listLocked(store, r, now, tables.value());
  }
  return page;
}

namespace {

// The request of /api/leads (and of the queue's progress figures) from the
// query; fails with the 400 message of a filter that is too long.
Result<LeadListRequest> leadListRequest(Exchange& ex) {
  LeadListRequest r;
  r.offset = parseInt64(ex.query("offset")).value_or(0);
  r.limit = parseInt64(ex.query("limit")).value_or(0);
  r.query = ex.query("query");
  r.status = ex.query("status");
  r.onlyDue = ex.query("only_due") == "1";
  r.order = ex.query("order");
  r.smartFactors = ex.query("smart_factors");
  r.smartRules = ex.query("smart_rules");
  r.researchQuery = trimSpace(ex.query("research_query"));
  r.industry = trimSpace(ex.query("industry"));
  r.source = trimSpace(ex.query("source"));
  r.after = placeFromQuery(ex);
  if (r.researchQuery.size() > kMaxFilterBytes) return Error(kResearchTooLong);
  if (r.industry.size() > kMaxFilterBytes) return Error(kIndustryTooLong);
  if (r.source.size() > kMaxFilterBytes) return Error(kSourceTooLong);
  return r;
}

}  // namespace

void handleLeads(Store& store, Exchange& ex) {
  Result<LeadListRequest> r = leadListRequest(ex);
  if (!r.ok()) return errorResp(ex.res, 400, r.error());
  Result<LeadPage> page = ListOrderedIndustrySourceRules(store, r.value());
  if (!page.ok()) return errorResp(ex.res, 500, page.error());
  jsonResp(ex.res, 200, leadPageJSON(page.value()));
}

Result<int64_t> CountUncalled(Store& store, const LeadListRequest& request) {
  if (!request.status.empty() && request.status != kStatusNotCalled) return int64_t{0};
  LeadListRequest uncalled = request;
  uncalled.status = kStatusNotCalled;
  std::lock_guard<std::mutex> lock(store.mu);
  Result<SearchTables> tables = searchTablesLocked(store, uncalled);
  if (!tables.ok()) return tables.error();
  Params params;
  Result<std::string> where = whereClause(uncalled, nowLocal(), tables.value(), params);
  if (!where.ok()) return where.error();
  return store.scalar("SELECT count(*) FROM leads" + where.value(), params);
}

void handleQueueProgress(Store& store, Exchange& ex) {
  Result<LeadListRequest> r = leadListRequest(ex);
  if (!r.ok()) return errorResp(ex.res, 400, r.error());
  Result<int64_t> uncalled = CountUncalled(store, r.value());
  if (!uncalled.ok()) return errorResp(ex.res, 500, uncalled.error());
  Result<CallStats> stats = Stats(store);
  if (!stats.ok()) return errorResp(ex.res, 500, stats.error());
  JSON j;
  j["uncalled"] = uncalled.value();
  j["calls_today"] = stats.value().calls_today;
  jsonResp(ex.res, 200, j);
}
