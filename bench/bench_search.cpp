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

std::vector<double> timeCallSaves(Store& store, const std::vector<std::string>& leads,
                                  const std::string& tag) {
  std::vector<double> out;
  for (size_t i = 0; i < leads.size(); ++i) {
    Call call;
    call.lead_id = leads[i];
    call.result = "不通";
    call.memo = "bench 折り返し";
    call.callback_action = "keep";
    call.idempotency_key = "bench-search-" + tag + std::to_string(i) + "-" + newToken();
    Clock::time_point t0 = Clock::now();
    Result<CallSaveResult> saved = Save(store, call);
    double ms = msSince(t0);
    if (saved.ok()) out.push_back(ms);  // leads that may not be called are refused: skipped
  }
  if (out.empty()) fail("no call could be saved");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: bench_search <data-folder> <repetitions> [label]");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
  fs::path folder = argv[1];
  int reps = std::atoi(argv[2]);
  std::printf("%s\n", argc > 3 ? argv[3] : folder.c_str());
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
    for (const Needle& n : needles) {
      LeadListRequest r;
      r.limit = 30;
      r.order = order;
      r.query = n.text;
      timeNeedle(store, n.label, r, reps);
    }
  }

  std::vector<std::string> leads;
  for (int i = 0; i < 300; ++i) leads.push_back(std::to_string(1 + (i * 7919) % count));
  std::vector<double> withIndex = timeCallSaves(store, leads, "a");
  {
    std::lock_guard<std::mutex> lock(store.mu);
    store.search.reset();  // the hooks now only move the generation
  }
  std::vector<double> without = timeCallSaves(store, leads, "b");
  Summary a = summarise(withIndex), b = summarise(without);
  std::printf(
      "  call save (%zu saves each): with index %.3f / %.3f ms, without %.3f / %.3f ms, "
      "added %.3f ms\n",
      withIndex.size(), a.median, a.p95, b.median, b.p95, a.median - b.median);
  store.Close();
  return 0;
}
