// Times the calling routes of a running program against the same SQL run
// directly through the SQLite C interface on the same database file, in the same
// run and interleaved (one HTTP request, then its SQL), so both see the same
// machine load and the same file cache. The queue's SQL comes from the program's
// own planner; the other statements mirror the program's.
//
// Besides wall-clock times it reports CPU time: the program's (summed over its
// threads from /proc, so other load on the machine does not count) and the
// direct SQL's (this thread's), which is the steadier comparison on a busy machine.
//
// Usage: bench_queue_routes <base-url> <token> <program-pid> <database-file> <repetitions> [label]
#include <sqlite3.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "calling/queue.h"
#include "http/client.h"
#include "util/percent.h"
#include "util/text.h"
#include "util/time_format.h"
#include "util/token.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Summary {
  double median = 0, p95 = 0;
};

Summary summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  size_t p95 = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n))) - 1;
  return {median, v[std::min(p95, n - 1)]};
}

// CPU time (ms) the process `pid` has used, over all its threads.
double processCPUms(int pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  double total = 0;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name + "/schedstat");
    long long ns = 0;
    if (in >> ns) total += static_cast<double>(ns) / 1e6;
  }
  closedir(d);
  return total;
}

double threadCPUms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_queue_routes: %s\n", what.c_str());
  std::exit(1);
}

// The database as the program opens it, without the program around it.
class DirectDB {
 public:
  explicit DirectDB(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      fail("cannot open " + path);
    }
    sqlite3_busy_timeout(db_, 10000);
    exec("PRAGMA foreign_keys=ON");
    exec("PRAGMA synchronous=FULL");
  }
  ~DirectDB() { sqlite3_close(db_); }

  // Prepares, binds, steps every row and reads every column, as the program does;
  // `onRow` sees the first three integer columns. Answers the first column of the
  // first row.
  int64_t run(const std::string& sql, const Params& params = {},
              const std::function<void(int64_t, int64_t, int64_t)>& onRow = nullptr) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      fail(std::string("prepare: ") + sqlite3_errmsg(db_) + " in " + sql.substr(0, 200));
    }
    int i = 1;
    for (const Param& p : params) {
      const auto& v = p.value();
      if (const int64_t* n = std::get_if<int64_t>(&v)) {
        sqlite3_bind_int64(st, i, *n);
      } else if (const std::string* s = std::get_if<std::string>(&v)) {
        sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(st, i);
      }
      ++i;
    }
    int64_t first = 0, rows = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      int columns = sqlite3_column_count(st);
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_INTEGER) {
          if (rows == 0 && c == 0) first = sqlite3_column_int64(st, c);
        } else {
          (void)sqlite3_column_text(st, c);
          (void)sqlite3_column_bytes(st, c);
        }
      }
      if (onRow) {
        onRow(sqlite3_column_int64(st, 0), columns > 1 ? sqlite3_column_int64(st, 1) : 0,
              columns > 2 ? sqlite3_column_int64(st, 2) : 0);
      }
      ++rows;
    }
    if (rc != SQLITE_DONE) fail(std::string("step: ") + sqlite3_errmsg(db_));
    sqlite3_finalize(st);
    return first;
  }
  void exec(const std::string& sql) { run(sql); }

 private:
  sqlite3* db_ = nullptr;
};

struct Case {
  std::string name;
  std::function<void(int rep)> http;
  std::function<void(int rep)> direct;
};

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
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s <base-url> <token> <pid> <database> <repetitions> [label]\n",
                 argv[0]);
    return 2;
  }
  std::string url = argv[1], token = argv[2], dbPath = argv[4];
  int pid = std::atoi(argv[3]);
  int reps = std::atoi(argv[5]);
  std::string label = argc > 6 ? argv[6] : "";

  int port = std::atoi(url.substr(url.rfind(':') + 1).c_str());
  HttpClient client("127.0.0.1", port, std::chrono::seconds(600));
  auto request = [&](const std::string& method, const std::string& path, const std::string& body) {
    ClientRequest r;
    r.method = method;
    r.target = path;
    r.headers = {{"X-Preview-Token", token}};
    if (!body.empty()) r.headers.emplace_back("Content-Type", "application/json");
    r.body = body;
    return client.send(r);
  };
  DirectDB db(dbPath);

  auto get = [&](const std::string& path) {
    Result<ClientReply> res = request("GET", path, "");
    if (!res.ok() || res.value().status != 200) {
      fail("GET " + path.substr(0, 120) + " -> " +
           (res.ok() ? std::to_string(res.value().status) : res.error().message()));
    }
  };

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
         Result<ClientReply> res = request("POST", "/api/call", body);
         if (!res.ok() || res.value().status != 200) {
           fail("POST /api/call: " + (res.ok() ? res.value().body : res.error().message()));
         }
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

  std::printf("%s\n", label.c_str());
  std::string heading = "route (" + std::to_string(reps) + " runs each)";
  std::printf("  %-42s %23s | %23s | %5s || %19s | %5s\n", heading.c_str(), "wall median / p95",
              "direct SQL median / p95", "ratio", "CPU program / SQL", "ratio");
  for (Case& c : cases) {
    for (int w = 0; w < 2; ++w) {  // warm both sides' caches
      c.http(reps + w);
      c.direct(reps + w);
    }
    std::vector<double> http, direct, httpCPU, directCPU;
    for (int rep = 0; rep < reps; ++rep) {
      double cpu0 = processCPUms(pid);
      auto t0 = Clock::now();
      c.http(rep);
      http.push_back(msSince(t0));
      httpCPU.push_back(processCPUms(pid) - cpu0);
      cpu0 = threadCPUms();
      t0 = Clock::now();
      c.direct(rep);
      direct.push_back(msSince(t0));
      directCPU.push_back(threadCPUms() - cpu0);
    }
    Summary h = summarise(http), d = summarise(direct);
    Summary hc = summarise(httpCPU), dc = summarise(directCPU);
    auto ratio = [](double a, double b) {
      return b < 0.001 ? std::string("-") : std::to_string(a / b).substr(0, 4);
    };
    std::printf("  %-42s %8.2f / %8.2f ms | %8.2f / %8.2f ms | %5s || %7.2f / %7.2f ms | %5s\n",
                c.name.c_str(), h.median, h.p95, d.median, d.p95, ratio(h.median, d.median).c_str(),
                hc.median, dc.median, ratio(hc.median, dc.median).c_str());
    std::fflush(stdout);
  }
  return 0;
}
