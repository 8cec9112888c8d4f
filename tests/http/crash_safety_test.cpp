// Crash safety: the program is killed with SIGKILL while clients save calls and a
// CSV import streams in, then started again on the same home. Whatever the kill
// point, the database must be intact, every call a client saw saved must be
// there with its lead update, no lead update may exist without its call, and the
// import must be there wholly or not at all. The rounds share one home, so each
// later round starts from a database that has already been through a kill.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "harness.h"
#include "lead_fixtures.h"

using namespace testing_app;

namespace {

constexpr int kLeads = 40;
constexpr int kClients = 3;
constexpr int kImportRows = 3000;
constexpr const char* kDoNotCall = "架電禁止";
// Results that need no schedule; every 29th save marks its lead do-not-call.
const char* const kResults[] = {"不通", "留守電", "受付NG", "担当者不在", "見込みあり", "対象外"};

struct SavedCall {
  std::string id, leadId, result, memo;
};

std::string leadPhone(int lead) {
  return "03-5550-" + std::to_string(1000 + lead);
}

void seedLeads(const TempHome& home) {
  initDatabase(home);
  std::string sql = "BEGIN;";
  for (int lead = 1; lead <= kLeads; ++lead) {
    sql += leadInsertSQL({{"name", "耐久商事" + std::to_string(lead)}, {"phone", leadPhone(lead)}});
  }
  sqlExec(home.databasePath(), sql + "COMMIT;");
}

std::string importCSV(const std::string& round) {
  std::string csv = "会社名,電話番号,住所\n";
  for (int row = 0; row < kImportRows; ++row) {
    std::string n = std::to_string(row);
    csv += "取込商店" + round + "-" + n + ",06-7" + std::string(7 - n.size(), '0') + n +
           ",大阪府大阪市北区" + n + "\n";
  }
  return csv;
}

std::string importFileName(const std::string& round) {
  return "crash-" + round + ".csv";
}

// What the clients of one round saw answered.
struct RoundLog {
  std::mutex mu;
  std::vector<SavedCall> saved;
  std::atomic<int> savedCount{0};
  std::atomic<bool> importAnswered{false};
};

// Posts write-ups with fresh keys until the server stops answering.
void callClient(AppProcess& app, const std::string& round, int client, RoundLog& log) {
  for (int i = 0;; ++i) {
    int lead = (client * 13 + i * 7) % kLeads + 1;
    std::string key = "crash-" + round + "-" + std::to_string(client) + "-" + std::to_string(i);
    std::string result = i % 29 == 28 ? kDoNotCall : kResults[(client + i) % std::size(kResults)];
    Reply r = app.postJSON("/api/call", {{"lead_id", std::to_string(lead)},
                                         {"result", result},
                                         {"memo", key},
                                         {"idempotency_key", key}});
    if (r.status == 0) return;      // killed
    if (r.status != 200) continue;  // e.g. the lead was marked do-not-call earlier
    json answer = r.json();
    if (answer["duplicate"].get<bool>()) continue;
    std::lock_guard<std::mutex> lock(log.mu);
    log.saved.push_back({answer["id"].get<std::string>(), std::to_string(lead), result, key});
    ++log.savedCount;
  }
}

void importClient(AppProcess& app, const std::string& round, RoundLog& log) {
  Headers headers{{"X-File-Name", importFileName(round)}};
  Reply r = app.post("/api/import", importCSV(round), true, headers, "text/csv; charset=utf-8");
  if (r.status == 200) log.importAnswered = true;
}

// Runs the clients, kills the program once `killPoint` returns, and answers
// what the clients saw.
void runAndKill(AppProcess& app, const std::string& round, RoundLog& log,
                const std::function<void(RoundLog&)>& killPoint) {
  std::vector<std::thread> clients;
  clients.emplace_back(importClient, std::ref(app), round, std::ref(log));
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back(callClient, std::ref(app), round, c, std::ref(log));
  }
  killPoint(log);
  app.kill(SIGKILL);
  ASSERT_NE(app.waitExit(std::chrono::seconds(10)), -1);
  for (auto& t : clients) t.join();
}

std::function<void(RoundLog&)> afterMillis(int ms) {
  return [ms](RoundLog&) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

std::function<void(RoundLog&)> afterSaves(int saves) {
  return [saves](RoundLog& log) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (log.savedCount < saves && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
}

int64_t count(const TempHome& home, const std::string& sql) {
  return std::stoll(sqlValue(home.databasePath(), sql));
}

void expectConsistent(const TempHome& home, const std::string& round, RoundLog& log) {
  EXPECT_EQ(sqlValue(home.databasePath(), "PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(sqlRows(home.databasePath(), "PRAGMA foreign_key_check").empty());

  for (const SavedCall& call : log.saved) {
    auto rows = sqlRows(home.databasePath(),
                        "SELECT lead_id, result, memo FROM calls WHERE id = " + sqlQuote(call.id));
    ASSERT_EQ(rows.size(), 1u) << "saved call lost: " << call.memo;
    EXPECT_EQ(rows[0], (std::vector<std::string>{call.leadId, call.result, call.memo}));
  }

  // Each lead shows the result and memo of its latest call: no call without its
  // lead update, and no lead update without its call.
  EXPECT_EQ(count(home,
                  "SELECT count(*) FROM leads l JOIN calls c ON c.rowid = "
                  "(SELECT max(rowid) FROM calls WHERE lead_id = l.id) "
                  "WHERE l.status != c.result OR l.memo != c.memo"),
            0);
  EXPECT_EQ(count(home,
                  "SELECT count(*) FROM leads WHERE status != '未架電' "
                  "AND id NOT IN (SELECT lead_id FROM calls)"),
            0);
  EXPECT_EQ(count(home,
                  "SELECT count(*) FROM calls c JOIN leads l ON l.id = c.lead_id "
                  "WHERE c.result = '架電禁止' AND (l.do_not_call != 1 OR "
                  "replace(l.phone, '-', '') NOT IN (SELECT phone_digits FROM dnc_numbers))"),
            0);

  std::string source = sqlQuote(importFileName(round));
  int64_t imported = count(home, "SELECT count(*) FROM leads WHERE list_source = " + source);
  int64_t sources =
      count(home, "SELECT count(*) FROM lead_import_sources WHERE source_name = " + source);
  EXPECT_TRUE(imported == 0 || imported == kImportRows) << imported << " of " << kImportRows;
  EXPECT_EQ(sources, imported);
  if (log.importAnswered) {
    EXPECT_EQ(imported, kImportRows);
  }
}

TEST(CrashSafety, AKillLeavesSavedCallsAndWholeImportsOnly) {
  TempHome home;
  seedLeads(home);
  struct KillPoint {
    const char* name;
    std::function<void(RoundLog&)> wait;
  };
  const KillPoint points[] = {
      {"after 5 ms", afterMillis(5)},       {"after 50 ms", afterMillis(50)},
      {"after 200 ms", afterMillis(200)},   {"after 10 saves", afterSaves(10)},
      {"after 150 saves", afterSaves(150)},
  };
  auto app = std::make_unique<AppProcess>(home);
  int64_t savedInAllRounds = 0;
  for (size_t i = 0; i < std::size(points); ++i) {
    SCOPED_TRACE(points[i].name);
    std::string round = "r" + std::to_string(i);
    RoundLog log;
    runAndKill(*app, round, log, points[i].wait);
    app = std::make_unique<AppProcess>(home);  // starts on what the kill left behind
    expectConsistent(home, round, log);
    EXPECT_EQ(app->get("/api/lead/1").status, 200);
    savedInAllRounds += log.savedCount;
  }
  // The later kill points come after saves, so the kills did land mid-work.
  EXPECT_GE(savedInAllRounds, 160);
}

}  // namespace
