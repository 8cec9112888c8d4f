// Shared by the route benchmarks: each case times one HTTP request to the
// running program and then the same SQL run directly through the SQLite C
// interface on the same database file, interleaved in the same run so both see
// the same machine load and file cache, and prints both with their ratio.
//
// Besides wall-clock times it reports CPU time: the program's (summed over its
// threads from /proc, so other load on the machine does not count) and the
// direct SQL's (this thread's), which is the steadier comparison on a busy machine.
#pragma once

#include <sqlite3.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "http/client.h"
#include "storage/native_conn.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Summary {
  double median = 0, p95 = 0;
};

inline Summary summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  size_t p95 = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n))) - 1;
  return {median, v[std::min(p95, n - 1)]};
}

// CPU time (ms) the process `pid` has used, over all its threads.
inline double processCPUms(int pid) {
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

inline double threadCPUms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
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
  DirectDB(const DirectDB&) = delete;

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

// The command line of a route benchmark:
// <base-url> <token> <program-pid> <database-file> <repetitions> [label]
struct RunArgs {
  std::string url, token, database, label;
  int pid = 0;
  int reps = 0;
};

inline RunArgs parseRunArgs(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s <base-url> <token> <pid> <database> <repetitions> [label]\n",
                 argv[0]);
    std::exit(2);
  }
  return {argv[1],           argv[2], argv[4], argc > 6 ? argv[6] : "", std::atoi(argv[3]),
          std::atoi(argv[5])};
}

// One kept-alive connection to the program that sends the API token with every
// request. The only place the benchmarks meet an HTTP client library.
class ApiClient {
 public:
  explicit ApiClient(const RunArgs& args)
      : client_("127.0.0.1", std::atoi(args.url.substr(args.url.rfind(':') + 1).c_str()),
                std::chrono::seconds(600)),
        token_(args.token) {}

  // Sends the request (a body as JSON) and fails the benchmark unless the answer
  // has `status`.
  void expect(const std::string& method, const std::string& path, const std::string& body,
              int status) {
    ClientRequest req;
    req.method = method;
    req.target = path;
    req.body = body;
    req.headers = {{"X-Preview-Token", token_}};
    if (!body.empty()) req.headers.emplace_back("Content-Type", "application/json");
    Result<ClientReply> res = client_.send(req);
    if (!res.ok() || res.value().status != status) {
      fail(method + " " + path.substr(0, 120) + " -> " +
           (res.ok() ? std::to_string(res.value().status) + " " + res.value().body.substr(0, 200)
                     : res.error().message()));
    }
  }
  void get(const std::string& path) { expect("GET", path, "", 200); }

 private:
  HttpClient client_;
  std::string token_;
};

// One measured route: the request, and its SQL run directly. `rep` numbers the
// runs so each side can pick fresh data per run.
struct Case {
  std::string name;
  std::function<void(int rep)> http;
  std::function<void(int rep)> direct;
};

// Warms both sides twice, then runs each case `reps` times (request, then its
// SQL) and prints the medians, 95th percentiles and ratios.
inline void runCases(std::vector<Case>& cases, int reps, int pid, const std::string& label) {
  std::printf("%s\n", label.c_str());
  std::string heading = "route (" + std::to_string(reps) + " runs each)";
  std::printf("  %-42s %23s | %23s | %5s || %19s | %5s\n", heading.c_str(), "wall median / p95",
              "direct SQL median / p95", "ratio", "CPU program / SQL", "ratio");
  for (Case& c : cases) {
    for (int w = 0; w < 2; ++w) {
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
}

}  // namespace bench
