// The free search beside its index file: whatever happened to the program or the
// file (a SIGKILL between writes, the file deleted, the database written by another
// program while this one runs or is stopped), /api/leads answers exactly what the
// plain comparison of the stored texts gives, immediately after start and once the
// index has been built again in the background.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "harness.h"
#include "lead_fixtures.h"
#include "storage/search_text.h"

using namespace testing_app;

namespace {

using Ids = std::vector<std::string>;

const char* const kNeedles[] = {"林",     "田中", "ACME",   "acme", "03-55",
                                "折返し", "外部", "停止中", "5号",  "該当なし"};

// What the free search must find, by SQL on the file: every searched text of the
// lead, its calls and its related rows, lowered (ASCII letters) and compared.
Ids expectedIds(const TempHome& home, const std::string& needle) {
  std::string n = sqlQuote(sqliteLower(needle));
  auto any = [&](std::initializer_list<const char*> columns) {
    std::string out;
    for (const char* c : columns) {
      out += (out.empty() ? "" : " OR ") + std::string("instr(lower(") + c + ")," + n + ")>0";
    }
    return out;
  };
  std::string leadColumns;
  for (const char* c : kSearchedLeadColumns) {
    leadColumns +=
        (leadColumns.empty() ? "" : " OR ") + std::string("instr(lower(") + c + ")," + n + ")>0";
  }
  std::string sql = "SELECT id FROM leads WHERE " + leadColumns +
                    " OR id IN (SELECT lead_id FROM calls WHERE " +
                    any({"memo", "contact_name", "result"}) + ") ORDER BY id";
  Ids ids;
  for (const auto& row : sqlRows(home.databasePath(), sql)) ids.push_back(row[0]);
  return ids;
}

void expectExact(AppProcess& app, const TempHome& home, const std::string& when) {
  for (const char* needle : kNeedles) {
    Ids expected = expectedIds(home, needle);
    Ids got;
    json page;
    for (int offset = 0;; offset += 100) {
      page = app.get("/api/leads?limit=100&offset=" + std::to_string(offset) +
                     "&query=" + queryEscape(needle))
                 .json();
      for (const auto& item : page["items"]) got.push_back(item["id"].get<std::string>());
      if (page["items"].size() < 100) break;
    }
    EXPECT_EQ(got, expected) << when << ": " << needle;
    EXPECT_EQ(page["total"].get<size_t>(), expected.size()) << when << ": " << needle;
  }
}

// Long enough for the background build of a few hundred leads on a busy machine.
void letTheIndexBuild() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

json callWriteUp(int lead, const std::string& memo, int n) {
  return {{"lead_id", std::to_string(lead)},
          {"result", "見込みあり"},
          {"memo", memo},
          {"idempotency_key", "search-index-" + std::to_string(n) + "-abcdefgh"}};
}

}  // namespace

TEST(FreeSearchIndex, AnswersStayExactAcrossKillsDeletionAndOutsideWrites) {
  TempHome home;
  initDatabase(home);
  std::string seed = "BEGIN;";
  for (int i = 1; i <= 250; ++i) {
    std::string n = std::to_string(i);
    const char* names[] = {"田中商事", "林建設", "ACME Trading", "小林工業", "中央物産"};
    seed += leadInsertSQL({{"name", names[i % 5] + std::string(" ") + n + "号"},
                           {"phone", "03-55" + std::string(4 - n.size(), '0') + n}});
  }
  sqlExec(home.databasePath(), seed + "COMMIT;");
  fs::path indexFile = home.dataDir() / "search_index.sqlite3";

  int calls = 0;
  {
    AppProcess app(home);
    expectExact(app, home, "first start, written while stopped");
    letTheIndexBuild();
    expectExact(app, home, "first start, built");
    for (int lead : {3, 10, 77, 200}) {
      ASSERT_EQ(app.postJSON("/api/call", callWriteUp(lead, "折返し希望", ++calls)).status, 200);
    }
    expectExact(app, home, "after call saves");
    app.kill(SIGKILL);
    app.waitExit();
  }
  {
    AppProcess app(home);
    expectExact(app, home, "after SIGKILL");
    letTheIndexBuild();
    expectExact(app, home, "after SIGKILL, rebuilt");
    sqlExec(home.databasePath(), "UPDATE leads SET memo = '外部ツールの変更' WHERE id = 5");
    expectExact(app, home, "written by another program while running");
    ASSERT_EQ(app.postJSON("/api/call", callWriteUp(6, "折返し 外部", ++calls)).status, 200);
    letTheIndexBuild();
    expectExact(app, home, "after the outside write, rebuilt");
    app.post("/api/app/shutdown", "");
    app.waitExit();
  }
  sqlExec(home.databasePath(), "UPDATE leads SET memo = '停止中の変更' WHERE id = 8");
  {
    AppProcess app(home);
    expectExact(app, home, "written by another program while stopped");
    letTheIndexBuild();
    expectExact(app, home, "written while stopped, rebuilt");
    app.post("/api/app/shutdown", "");
    app.waitExit();
  }
  ASSERT_TRUE(fs::exists(indexFile));
  fs::remove(indexFile);
  {
    AppProcess app(home);
    expectExact(app, home, "index file deleted");
    letTheIndexBuild();
    expectExact(app, home, "index file deleted, rebuilt");
    EXPECT_TRUE(fs::exists(indexFile));
  }
}
