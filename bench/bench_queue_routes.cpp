// Times the calling routes of a running program against the same SQL run
// directly through the SQLite C interface on the same database file (see
// route_timing.h). The queue's SQL comes from the program's own planner; the
// other statements mirror the program's.
//
// Usage: bench_queue_routes <base-url> <token> <program-pid> <database-file> <repetitions> [label]
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "route_timing.h"

#include "calling/queue.h"
#include "util/percent.h"
#include "util/text.h"
#include "util/time_format.h"
#include "util/token.h"

namespace {

using namespace bench;

// The queue request of a page of /api/leads, as the program plans it now.
void runPlan(DirectDB& db, const LeadListRequest& request) {
  Result<LeadQueryPlan> planned = planLeadQuery(request, nowLocal(), SearchTables{true, true});
  if (!planned.ok()) fail(planned.error().message());
  const LeadQueryPlan& plan = planned.value();
  if (!plan.singlePass) {
    db.run(plan.count.sql, plan.count.params);
    db.run(plan.page.sql, plan.page.params);
    return;
  }
  PageWindow window(plan.smart, plan.offset, plan.limit);
  db.run(plan.matches.sql, plan.matches.params, [&](int64_t id, int64_t blocked, int64_t score) {
    window.add({id, blocked, score});
  });
  std::vector<int64_t> ids = window.ids();
  if (ids.empty()) return;
  SQLText rows = leadsByIdSQL(ids);
  db.run(rows.sql, rows.params);
}

std::string leadsPath(const LeadListRequest& r) {
  std::string path = "/api/leads?limit=" + std::to_string(r.limit) +
                     "&offset=" + std::to_string(r.offset) + "&order=" + queryEscape(r.order);
  if (!r.query.empty()) path += "&query=" + queryEscape(r.query);
  if (!r.smartFactors.empty()) path += "&smart_factors=" + queryEscape(r.smartFactors);
  if (!r.smartRules.empty()) path += "&smart_rules=" + queryEscape(r.smartRules);
  return path;
}

// Twelve rules, every key used once and the two valued keys twice.
const char* kTwelveRules =
    R"([{"key":"due","weight":100},{"key":"new","weight":40},{"key":"warm","weight":20},)"
    R"({"key":"appt","weight":30},{"key":"absent","weight":10},)"
    R"({"key":"source","value":"展示会名刺 2025春","weight":50},{"key":"contact","weight":15},)"
    R"({"key":"industry","value":"建設業","weight":25},{"key":"noanswer","weight":-10},)"
    R"({"key":"has_phone","weight":5},{"key":"reception_ng","weight":-30},)"
    R"({"key":"industry","value":"IT","weight":12}])";

}  // namespace

int main(int argc, char** argv) {
  RunArgs args = parseRunArgs(argc, argv);
  ApiClient api(args);
  const std::string& dbPath = args.database;
  int reps = args.reps;
  DirectDB db(dbPath);

  auto get = [&](const std::string& path) { api.get(path); };

  int64_t leadCount = db.run("SELECT max(id) FROM leads");
  // Leads that may be called: not marked, status not 架電禁止, number not blocked.
  std::vector<std::string> callable;
  {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(dbPath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT id, phone FROM leads WHERE do_not_call=0 AND "
                       "status<>'架電禁止' AND id % 97 = 1 LIMIT 2000",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string digits = onlyDigits(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      sqlite3_stmt* q = nullptr;
      sqlite3_prepare_v2(raw, "SELECT count(*) FROM dnc_numbers WHERE phone_digits=?", -1, &q,
                         nullptr);
      sqlite3_bind_text(q, 1, digits.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(q);
      if (sqlite3_column_int64(q, 0) == 0) {
        callable.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      }
      sqlite3_finalize(q);
    }
    sqlite3_finalize(st);
    sqlite3_close(raw);
  }
  if (callable.empty()) fail("no callable lead");

  std::mt19937 rng(7);
  std::vector<int64_t> leadIds;
  for (int i = 0; i < reps + 4; ++i) {
    leadIds.push_back(std::uniform_int_distribution<int64_t>(1, leadCount)(rng));
  }

  LeadListRequest idOrder;
  idOrder.limit = 40;
  idOrder.order = "normal";
  LeadListRequest smartDefault = idOrder;
  smartDefault.order = "smart";
  LeadListRequest smartTwelve = smartDefault;
  smartTwelve.smartFactors = "due,new,warm";
  smartTwelve.smartRules = kTwelveRules;
  LeadListRequest freeQuery;
  freeQuery.limit = 30;
  freeQuery.order = "normal";
  freeQuery.query = "田中";

  std::string today = nowLocal().substr(0, 10);
  std::string tomorrow;  // the text after every time stamp of today
  tomorrow = today + "\x7f";

  auto leadCase = [&](const char* name, const LeadListRequest& r) {
    return Case{name, [&, r](int) { get(leadsPath(r)); }, [&, r](int) { runPlan(db, r); }};
  };
  int httpCalls = 0, directCalls = 0;
  std::vector<Case> cases = {
      {"GET /api/config  (no database: the floor)", [&](int) { get("/api/config"); }, [&](int) {}},
      leadCase("GET /api/leads  id order, first page", idOrder),
      leadCase("GET /api/leads  smart, default rules", smartDefault),
      leadCase("GET /api/leads  smart, 12 rules", smartTwelve),
      leadCase("GET /api/leads  free query 田中", freeQuery),
      {"GET /api/lead/<id>", [&](int rep) { get("/api/lead/" + std::to_string(leadIds[rep])); },
       [&](int rep) {
         // As Get: the lead, its last 15 calls, the do-not-call look-up.
         std::string id = std::to_string(leadIds[rep]);
         db.run(std::string("SELECT ") + kLeadColumns + " FROM leads WHERE id = ? LIMIT 1", {id});
         db.run(std::string("SELECT ") + kCallColumns +
                    " FROM calls WHERE lead_id = ? ORDER BY called_at DESC, rowid DESC LIMIT ?",
                {id, 15});
         db.run("SELECT count(*) FROM dnc_numbers WHERE phone_digits = ?", {"0312345678"});
       }},
      {"GET /api/stats", [&](int) { get("/api/stats"); },
       [&](int) {
         db.run("SELECT count(*) FROM leads");
         db.run("SELECT count(*) FROM calls WHERE called_at >= ? AND called_at < ?",
                {today, tomorrow});
         db.run("SELECT count(*) FROM calls WHERE called_at >= ? AND called_at < ? AND result = ?",
                {today, tomorrow, "アポ取得"});
         db.run("SELECT count(*) FROM leads WHERE callback_at > '' AND callback_at <= ?",
                {nowLocal()});
       }},
      {"POST /api/call",
       [&](int) {
         const std::string& lead = callable[httpCalls % callable.size()];
         std::string body = R"({"lead_id":")" + lead + R"(","result":"不通","memo":"bench",)" +
                            R"("idempotency_key":"bench-http-)" + std::to_string(httpCalls) + "-" +
                            newToken() + R"("})";
         ++httpCalls;
         api.expect("POST", "/api/call", body, 200);
       },
       [&](int) {
         // As Save: duplicate check, the lead, the number, then the transaction.
         const std::string& lead = callable[directCalls % callable.size()];
         std::string key = "bench-sql-" + std::to_string(directCalls) + "-" + newToken();
         ++directCalls;
         db.run("SELECT count(*) FROM calls WHERE idempotency_key = ?", {key});
         db.run(
             "SELECT do_not_call, phone, callback_at, contact_name FROM leads WHERE id = ? "
             "LIMIT 1",
             {lead});
         db.run("SELECT count(*) FROM dnc_numbers WHERE phone_digits = ?", {"0312345678"});
         db.exec("BEGIN IMMEDIATE");
         db.run(std::string("INSERT INTO calls(") + kCallColumns + ") VALUES (?,?,?,?,?,?,?,?,?)",
                {newToken(), lead, nowISO(), "不通", "bench", "", "", "", key});
         db.run(
             "UPDATE leads SET status = ?1, "
             "memo = CASE WHEN ?2 = '' THEN memo ELSE ?2 END, "
             "callback_at = CASE ?3 WHEN 'keep' THEN callback_at WHEN 'complete' THEN '' "
             "ELSE ?4 END, "
             "appointment_at = CASE WHEN ?5 = '' THEN appointment_at ELSE ?5 END, "
             "contact_name = CASE WHEN ?6 THEN ?7 ELSE contact_name END, "
             "do_not_call = CASE WHEN ?8 THEN 1 ELSE do_not_call END WHERE id = ?9",
             {"不通", "bench", "keep", "", "", 0, "", 0, lead});
         db.exec("COMMIT");
       }},
  };

  runCases(cases, reps, args.pid, args.label);
  return 0;
}
