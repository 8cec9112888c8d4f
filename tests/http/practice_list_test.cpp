// The practice call list that ships with the program: the page can fetch it, it
// imports as 100 new leads, and every lead is a sample company by the rule that
// lets the operator remove the samples again.
#include <gtest/gtest.h>

#include <set>

#include "harness.h"

using namespace testing_app;

namespace {

// name: 【架空】営業練習企業NNN（...）, phone: 000-0000-0NNN, address by the number.
bool isSampleCompany(const std::string& name, const std::string& phone, const std::string& address,
                     int n) {
  char number[8], wantPhone[32], wantAddress[96];
  snprintf(number, sizeof number, "%03d", n);
  snprintf(wantPhone, sizeof wantPhone, "000-0000-%04d", n);
  snprintf(wantAddress, sizeof wantAddress, "架空県テスト市サンプル町%d丁目%d番地",
           (n - 1) / 10 + 1, (n - 1) % 10 + 1);
  const std::string prefix = std::string("【架空】営業練習企業") + number + "（";
  const std::string close = "）";
  if (name.rfind(prefix, 0) != 0 || name.size() <= prefix.size() + close.size()) return false;
  std::string inner = name.substr(prefix.size(), name.size() - prefix.size() - close.size());
  return name.ends_with(close) && inner.find(close) == std::string::npos && phone == wantPhone &&
         address == wantAddress;
}

TEST(PracticeList, ImportsAsOneHundredSampleCompanies) {
  TempHome home;
  AppProcess app(home);
  Reply file = app.get("/samples/practice_list.csv", false);
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.header("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(file.body, readFile(fs::path(KESTOVA_SOURCE_DIR) / "samples" / "practice_list.csv"));

  Headers name{{"X-File-Name", "practice_list.csv"}};
  Reply r = app.post("/api/import", file.body, true, name, "text/csv; charset=utf-8");
  ASSERT_EQ(r.status, 200) << r.body;
  auto s = r.json();
  EXPECT_EQ(s["rows"], 100);
  EXPECT_EQ(s["inserted"], 100);
  EXPECT_EQ(s["invalid"], 0);
  EXPECT_EQ(s["ignored_headers"], json::array());

  auto leads = sqlRows(home.databasePath(),
                       "SELECT name, phone, address, industry, city, list_source FROM leads "
                       "ORDER BY id");
  ASSERT_EQ(leads.size(), 100u);
  std::set<std::string> industries, cities, sources;
  for (int n = 1; n <= 100; ++n) {
    const auto& l = leads[n - 1];
    EXPECT_TRUE(isSampleCompany(l[0], l[1], l[2], n)) << l[0] << " " << l[1] << " " << l[2];
    industries.insert(l[3]);
    cities.insert(l[4]);
    sources.insert(l[5]);
  }
  EXPECT_GE(industries.size(), 8u);
  EXPECT_GE(cities.size(), 8u);
  EXPECT_GE(sources.size(), 3u);
  EXPECT_EQ(sources.count("practice_list.csv"), 0u);  // every row names its list
}

}  // namespace
