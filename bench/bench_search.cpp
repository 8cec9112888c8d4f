// The free search on the trigram index against today's scan, in one process on
// one database: the index's build time and size, each needle in id order and in
// smart order (the index answering, then the scan, alternately, so both meet the
// same caches and load), and the time a call save adds to keep the index current.
//
// Usage: bench_search <data-folder> <repetitions> [label]
// The folder holds kestova.sqlite3 (written: give it a copy); the index is built
// beside it.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "route_timing.h"

#include "calling/call_recording.h"
#include "calling/queue.h"
#include "storage/search_index.h"
#include "util/token.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

std::string textAt(Store& store, const std::string& sql) {
  std::string out;
  Status read = store.db.QueryEach(sql, {}, [&](const Row& row) {
    out = dbtext(row, 0);
    return false;
  });
  if (!read.ok()) fail(read.error().message());
  return out;
}

double fileMB(const fs::path& p) {
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  return ec ? 0 : static_cast<double>(size) / (1024.0 * 1024.0);
}

int64_t listOnce(Store& store, const LeadListRequest& r, bool indexed) {
  {
    std::lock_guard<std::mutex> lock(store.mu);
    setSearchIndexAnswersLocked(store, indexed);
  }
  Result<LeadPage> page = ListOrderedIndustrySourceRules(store, r);
  if (!page.ok()) fail(page.error().message());
  return page.value().total;
}

void timeNeedle(Store& store, const std::string& label, const LeadListRequest& r, int reps) {
  std::vector<double> indexed, scanned;
  int64_t totalIndexed = listOnce(store, r, true), totalScanned = listOnce(store, r, false);
  if (totalIndexed != totalScanned) fail("different totals for " + label);
  for (int i = 0; i < reps; ++i) {
    Clock::time_point t0 = Clock::now();
    listOnce(store, r, true);
    indexed.push_back(msSince(t0));
    t0 = Clock::now();
    listOnce(store, r, false);
    scanned.push_back(msSince(t0));
  }
  Summary a = summarise(indexed), b = summarise(scanned);
  std::printf("  %-34s %8lld matches  index %8.2f / %8.2f ms | scan %8.2f / %8.2f ms | %6.3f\n",
              label.c_str(), static_cast<long long>(totalIndexed), a.median, a.p95, b.median, b.p95,
              a.median / b.median);
}

// The same request without a free search: what ordering every lead costs, the
// measure of what scoring a needle's matches costs in smart order.
void timeWithoutNeedle(Store& store, const char* order, int reps) {
  LeadListRequest r;
  r.limit = 30;
  r.order = order;
  std::vector<double> times;
  int64_t total = listOnce(store, r, false);
  for (int i = 0; i < reps; ++i) {
    Clock::time_point t0 = Clock::now();
    listOnce(store, r, false);
    times.push_back(msSince(t0));
  }
  Summary a = summarise(times);
  std::printf("  %-34s %8lld leads    no search %8.2f / %8.2f ms\n", "(no needle)",
              static_cast<long long>(total), a.median, a.p95);
}

// One call save on `lead`; its time in ms, or a negative number when refused (a
// lead that may not be called).
double timeCallSave(Store& store, const std::string& lead, const std::string& key) {
  Call call;
  call.lead_id = lead;
  call.result = "不通";
  call.memo = "bench 折り返し";
  call.callback_action = "keep";
  call.idempotency_key = key + "-" + newToken();
  Clock::time_point t0 = Clock::now();
  Result<CallSaveResult> saved = Save(store, call);
  double ms = msSince(t0);
  return saved.ok() ? ms : -1;
}

// The same call saves on the indexed store and on a copy of the database without
// an index, alternately, so that both meet the same load and caches.
void timeCallSaves(Store& indexed, Store& plain, int64_t count) {
  std::vector<double> with, without;
  for (int i = 0; i < 300; ++i) {
    std::string lead = std::to_string(1 + (i * 7919) % count);
    std::string key = "bench-search-" + std::to_string(i);
    double a = timeCallSave(indexed, lead, key);
    double b = timeCallSave(plain, lead, key);
    if (a < 0 || b < 0) continue;
    with.push_back(a);
    without.push_back(b);
  }
  if (with.empty()) fail("no call could be saved");
  Summary a = summarise(with), b = summarise(without);
  std::printf(
      "  call save (%zu saves each, alternately): with index %.3f / %.3f ms, without %.3f / "
      "%.3f ms, added %.3f ms\n",
      with.size(), a.median, a.p95, b.median, b.p95, a.median - b.median);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: bench_search <data-folder> <repetitions> [label]");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
  fs::path folder = argv[1];
  int reps = std::atoi(argv[2]);
  std::printf("%s\n", argc > 3 ? argv[3] : folder.c_str());
  // A copy without an index, for the call saves' baseline.
  fs::path plainFolder = folder / "without-index";
  fs::create_directories(plainFolder);
  fs::copy_file(folder / "kestova.sqlite3", plainFolder / "kestova.sqlite3",
                fs::copy_options::overwrite_existing);
  Result<std::unique_ptr<Store>> plainOpened = Store::NewStore(plainFolder);
  if (!plainOpened.ok()) fail(plainOpened.error().message());
  std::unique_ptr<Store> plain = std::move(plainOpened).value();
  Result<std::unique_ptr<Store>> opened = Store::NewStore(folder);
  if (!opened.ok()) fail(opened.error().message());
  Store& store = *opened.value();

  Clock::time_point t0 = Clock::now();
  Status index = openSearchIndex(store, false);
  if (!index.ok()) fail(index.error().message());
  Status built = finishSearchIndexWork(store);
  if (!built.ok()) fail(built.error().message());
  double buildMs = msSince(t0);
  {
    std::lock_guard<std::mutex> lock(store.mu);
    (void)store.db.Exec("PRAGMA search.wal_checkpoint(TRUNCATE)");
  }
  fs::path file = folder / kSearchIndexFileName;
  std::printf("  index build %.0f ms, file %.1f MB (database %.1f MB)\n", buildMs, fileMB(file),
              fileMB(folder / "kestova.sqlite3"));
  if (!searchIndexReady(store)) fail("the index is not ready after its build");

  int64_t count = store.scalar("SELECT max(id) FROM leads").value();
  // The least frequent company name (generated names repeat).
  std::string rareName =
      textAt(store, "SELECT name FROM leads GROUP BY name ORDER BY count(*), name LIMIT 1");
  std::string phone =
      textAt(store, "SELECT phone FROM leads WHERE id = " + std::to_string(count / 3));
  std::string digits = phone.size() > 7 ? phone.substr(phone.size() - 7) : phone;
  struct Needle {
    std::string label, text;
  };
  const std::vector<Needle> needles = {
      {"田中", "田中"},
      {"林", "林"},
      {"rare company name", rareName},
      {"phone digits " + digits, digits},
      {"ASCII word example", "example"},
      {"no match", "該当なしxyz"},
  };
  for (const char* order : {"id", "smart"}) {
    std::printf("  -- %s order, first page of 30 (median / p95; ratio index / scan)\n", order);
    timeWithoutNeedle(store, order, reps);
    for (const Needle& n : needles) {
      LeadListRequest r;
      r.limit = 30;
      r.order = order;
      r.query = n.text;
      timeNeedle(store, n.label, r, reps);
    }
  }

  timeCallSaves(store, *plain, count);
  plain->Close();
  store.Close();
  return 0;
}
