#include "calling/stats.h"

#include <algorithm>
#include <map>

#include "calling/lead_records.h"
#include "calling/metrics_config.h"
#include "platform/local_time.h"
#include "util/time_format.h"

namespace {

constexpr const char* kRatesNote =
    "当月・本日は発生日時基準の件数です。訪問率・受注率は同じ案件を追跡した転換率ではありません。";
constexpr const char* kResultAppointment = "アポ取得";
constexpr const char* kVisitWon = "受注";
constexpr int kMaxSources = 2000;

// YYYY-MM-DD of the local day `days` after the day of `at` (month and year roll
// over as the calendar does). Noon keeps daylight-saving shifts out of the way.
std::string localDate(std::time_t at, int days, bool firstOfMonth, int months) {
  LocalTime local;
  localTimeOf(at, local);
  std::tm& tm = local.tm;
  if (firstOfMonth) tm.tm_mday = 1;
  tm.tm_mday += days;
  tm.tm_mon += months;
  tm.tm_hour = 12;
  tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  std::mktime(&tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// "called_at >= ? AND called_at < ?" with its two parameters, or nothing for all time.
std::string periodCondition(const char* column, const Period& p, Params& params) {
  if (p.from.empty()) return "1=1";
  params.push_back(p.from);
  params.push_back(p.to);
  return std::string(column) + " >= ? AND " + column + " < ?";
}

struct DashboardPeriod {
  int64_t calls = 0;
  std::optional<int64_t> valid_calls;
  int64_t appointments = 0;
  int64_t visits = 0;
  int64_t wins = 0;
};

std::optional<double> percent(int64_t value, int64_t base, bool defined = true) {
  if (!defined || base <= 0) return std::nullopt;
  return static_cast<double>(value) * 100.0 / static_cast<double>(base);
}

template <typename T>
JSON optionalJSON(const std::optional<T>& v) {
  return v ? JSON(*v) : JSON(nullptr);
}

JSON periodJSON(const DashboardPeriod& p, bool configured) {
  JSON j;
  j["calls"] = p.calls;
  j["valid_calls"] = optionalJSON(p.valid_calls);
  j["appointments"] = p.appointments;
  j["visits"] = p.visits;
  j["wins"] = p.wins;
  j["valid_rate"] = optionalJSON(percent(p.valid_calls.value_or(0), p.calls, configured));
  j["appointment_rate"] =
      optionalJSON(percent(p.appointments, p.valid_calls.value_or(0), configured));
  j["visit_rate"] = optionalJSON(percent(p.visits, p.appointments));
  j["win_rate"] = optionalJSON(percent(p.wins, p.visits));
  return j;
}

Result<DashboardPeriod> dashboardPeriodLocked(Store& store, const Period& period,
                                              const MetricsConfig& config) {
  DashboardPeriod out;
  Params callParams;
  std::string inPeriod = periodCondition("called_at", period, callParams);
  Result<Rows> perResult = store.db.Query(
      "SELECT result, count(*) FROM calls WHERE " + inPeriod + " GROUP BY result", callParams);
  if (!perResult.ok()) return perResult.error();
  int64_t valid = 0;
  for (const Row& r : perResult.value()) {
    std::string result = dbtext(r, 0);
    int64_t n = dbint(r, 1);
    out.calls += n;
    if (result == kResultAppointment) out.appointments += n;
    const std::vector<std::string>& v = config.valid_results;
    if (std::find(v.begin(), v.end(), result) != v.end()) valid += n;
  }
  if (config.configured) out.valid_calls = valid;

  Params visitParams;
  Result<int64_t> visits =
      store.scalar("SELECT count(*) FROM sales_visits WHERE visited_at != '' AND " +
                       periodCondition("visited_at", period, visitParams),
                   visitParams);
  if (!visits.ok()) return visits.error();
  out.visits = visits.value();

  // A deal wins once, in the period of its first winning visit.
  Params winParams{kVisitWon};
  Result<int64_t> wins = store.scalar(
      "SELECT count(*) FROM (SELECT min(visited_at) AS first_win FROM sales_visits "
      "WHERE result = ? AND visited_at != '' GROUP BY deal_id) WHERE " +
          periodCondition("first_win", period, winParams),
      winParams);
  if (!wins.ok()) return wins.error();
  out.wins = wins.value();
  return out;
}

}  // namespace

Period localDayPeriod(std::time_t at) {
  return {localDate(at, 0, false, 0), localDate(at, 1, false, 0)};
}

Period localMonthPeriod(std::time_t at) {
  return {localDate(at, 0, true, 0), localDate(at, 0, true, 1)};
}

Result<CallStats> Stats(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  CallStats s;
  Period today = localDayPeriod(std::time(nullptr));
  struct Count {
    int64_t& out;
    std::string sql;
    Params params;
  };
  const Count counts[] = {
      {s.leads, "SELECT count(*) FROM leads", {}},
      {s.calls_today,
       "SELECT count(*) FROM calls WHERE called_at >= ? AND called_at < ?",
       {today.from, today.to}},
      {s.appointments_today,
       "SELECT count(*) FROM calls WHERE called_at >= ? AND called_at < ? AND result = ?",
       {today.from, today.to, kResultAppointment}},
      // "> ''" rather than "!= ''": the same leads, but a range the callback index
      // can bound from both sides instead of walking every lead without one.
      {s.due,
       "SELECT count(*) FROM leads WHERE callback_at > '' AND callback_at <= ?",
       {nowLocal()}},
  };
  for (const Count& c : counts) {
    Result<int64_t> n = store.scalar(c.sql, c.params);
    if (!n.ok()) return n.error();
    c.out = n.value();
  }
  return s;
}

Result<std::vector<std::string>> Industries(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  Result<Rows> rows = store.db.Query(
      "SELECT DISTINCT trim(industry) AS v FROM leads WHERE trim(industry) != '' "
      "ORDER BY v COLLATE NOCASE, v");
  if (!rows.ok()) return rows.error();
  std::vector<std::string> out;
  for (const Row& r : rows.value()) out.push_back(dbtext(r, 0));
  return out;
}

Result<std::vector<SourceCount>> SourceSummary(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  // Distinct (list, lead) pairs from both places a lead names its lists.
  Result<Rows> rows = store.db.Query(
      "SELECT name, count(*), sum(EXISTS (SELECT 1 FROM calls c WHERE c.lead_id = p.lead_id)) "
      "FROM (SELECT source_name AS name, lead_id FROM lead_import_sources WHERE source_name != '' "
      "UNION SELECT list_source, id FROM leads WHERE list_source != '') AS p "
      "GROUP BY name ORDER BY name COLLATE NOCASE, name LIMIT ?",
      {kMaxSources});
  if (!rows.ok()) return rows.error();
  std::vector<SourceCount> out;
  for (const Row& r : rows.value()) out.push_back({dbtext(r, 0), dbint(r, 1), dbint(r, 2)});
  return out;
}

Result<JSON> CallDashboard(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  Result<MetricsConfig> config = metricsConfigLocked(store);
  if (!config.ok()) return config.error();
  std::time_t now = std::time(nullptr);
  const std::pair<const char*, Period> periods[] = {
      {"today", localDayPeriod(now)}, {"month", localMonthPeriod(now)}, {"all", Period{}}};
  // The periods form a map (keys in byte order); each period is a record.
  std::map<std::string, JSON> byName;
  for (const auto& [name, period] : periods) {
    Result<DashboardPeriod> p = dashboardPeriodLocked(store, period, config.value());
    if (!p.ok()) return p.error();
    byName[name] = periodJSON(p.value(), config.value().configured);
  }
  JSON periodsJSON = JSON::object();
  for (auto& [name, p] : byName) periodsJSON[name] = std::move(p);
  JSON j;
  j["definition"] = metricsConfigJSON(config.value());
  j["periods"] = std::move(periodsJSON);
  j["rates_note"] = kRatesNote;
  return j;
}

void handleStats(Store& store, Exchange& ex) {
  Result<CallStats> s = Stats(store);
  if (!s.ok()) return errorResp(ex.res, 500, s.error());
  JSON j;
  j["leads"] = s.value().leads;
  j["calls_today"] = s.value().calls_today;
  j["appointments_today"] = s.value().appointments_today;
  j["due"] = s.value().due;
  jsonResp(ex.res, 200, j);
}

void handleIndustries(Store& store, Exchange& ex) {
  Result<std::vector<std::string>> items = Industries(store);
  if (!items.ok()) return errorResp(ex.res, 500, items.error());
  JSON j;
  j["items"] = items.value();
  jsonResp(ex.res, 200, j);
}

void handleListSources(Store& store, Exchange& ex) {
  Result<std::vector<SourceCount>> items = SourceSummary(store);
  if (!items.ok()) return errorResp(ex.res, 500, items.error());
  JSON list = JSON::array();
  for (const SourceCount& s : items.value()) {
    JSON item;
    item["source"] = s.source;
    item["total"] = s.total;
    item["called"] = s.called;
    list.push_back(std::move(item));
  }
  JSON j;
  j["items"] = std::move(list);
  jsonResp(ex.res, 200, j);
}

void handleCallDashboard(Store& store, Exchange& ex) {
  Result<JSON> d = CallDashboard(store);
  if (!d.ok()) return errorResp(ex.res, 500, d.error());
  jsonResp(ex.res, 200, d.value());
}
