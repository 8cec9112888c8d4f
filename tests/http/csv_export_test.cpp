// CSV downloads of every lead and every call: the file form spreadsheet programs
// read, cells that cannot turn into formulas, and every row across pages.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include "harness.h"

using namespace testing_app;

namespace {

// Prefix that starts every export body, ahead of the header row; firstFields skips its length
// before it reads any records.
const std::string kBOM = "\xEF\xBB\xBF";
// Header row of the lead export: 20 columns ending in a line feed, so an expected body is built by
// appending data rows straight after it.
const std::string kLeadHeader =
    "法人名,屋号名,電話番号,業種,住所,市区町村,担当者名,代表者氏名,代表者携帯番号,メールアドレス,"
    "FAX番号,公式HP,架電状況,メモ,再架電日時,アポ日時,架電禁止,法人番号,リスト入手元,"
    "リスト取得日\n";
// Header row of the call export, nine columns; the company name and phone number come from the
// joined lead, not from the call itself.
const std::string kCallHeader =
    "架電ID,法人名,電話番号,架電日時,架電結果,通話メモ,再架電日時,アポ日時,担当者名\n";

TEST(CsvExport, AnEmptyDatabaseGivesTheMarkAndTheHeaderOnly) {
  TempHome home;
  // The clock is pinned and the zone is set to UTC, so the date in both attachment names is known
  // in advance.
  auto env = fixedClock("2025-04-01 10:00:00");
  env["TZ"] = "UTC";
  AppProcess app(home, env);
  Reply leads = app.get("/api/export/leads");
  ASSERT_EQ(leads.status, 200);
  EXPECT_EQ(leads.body, kBOM + kLeadHeader);
  EXPECT_EQ(leads.header("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(leads.header("Cache-Control"), "no-store");
  EXPECT_EQ(leads.header("X-Content-Type-Options"), "nosniff");
  // The attachment name carries the export kind and the pinned date as eight digits, so 2025-04-01
  // becomes 20250401.
  EXPECT_EQ(leads.header("Content-Disposition"),
            "attachment; filename=Velmora_Kestova_Lite_leads_20250401.csv");

  Reply calls = app.get("/api/export/calls");
  ASSERT_EQ(calls.status, 200);
  EXPECT_EQ(calls.body, kBOM + kCallHeader);
  EXPECT_EQ(calls.header("Content-Disposition"),
            "attachment; filename=Velmora_Kestova_Lite_calls_20250401.csv");

  // Both endpoints answer a POST with 405 and a plain-text body, and answer the GET made with the
  // flag set to false with 403.
  for (const char* path : {"/api/export/leads", "/api/export/calls"}) {
    Reply wrong = app.post(path, "");
    EXPECT_EQ(wrong.status, 405) << path;
    EXPECT_EQ(wrong.body, "method\n") << path;
    EXPECT_EQ(app.get(path, false).status, 403) << path;
  }
}

// Cells holding a comma, quote or line feed are quoted, with inner quotes doubled. Cells whose
// first character is +, -, =, @ or a tab, or a space before =, get an apostrophe in front. A
// leading full-width space is only quoted. The do-not-call flag prints as はい or いいえ.
TEST(CsvExport, CellsAreQuotedAndSpreadsheetSafe) {
  TempHome home;
  initDatabase(home);
  // Rows are written straight into the tables, and call c3 points at lead 42, which does not
  // exist.
  sqlExec(home.databasePath(), R"SQL(
INSERT INTO leads(id, name, trade_name, phone, industry, address, city, contact_name,
  representative_name, representative_mobile, email, fax, website, corporate_number, list_source,
  list_acquired_on, status, memo, callback_at, appointment_at, do_not_call, import_key)
VALUES (1, '株式会社,カンマ', '屋号"引用"', '+81-3-1234-5678', '飲食', '東京都', '港区', '山田',
  '代表 太郎', '090-0000-0000', 'a@example.jp', '03-0000-0000', 'https://example.jp', '1234567890123',
  'リストA', '2025-03-01', '見込みあり', '=HYPERLINK("x")', '2025-04-02T10:00', '', 1, 'k1'),
  (2, 'B社', '', '03-1111-2222', '', '', '', '', '', '', '', '', '', '', '', '', '未架電',
  'a=b', '', '', 0, 'k2'),
  (3, ' =1+1', '', '-5', '', '', '', '', '', '', '', '', '', '', '', '', '未架電',
  '一行目
二行目', '', '', 0, 'k3'),
  (4, '　全角', '@メンション', '', '', '', '', '', '', '', '', '', '', '', '', '', '未架電',
  char(9) || 'タブ', '', '', 0, 'k4');
INSERT INTO calls(id, lead_id, called_at, result, memo, callback_at, appointment_at, contact_name,
  idempotency_key)
VALUES ('c2', 1, '2025-04-01T10:00:00+09:00', 'アポ取得', '+確認', '', '2025-04-05T15:00', '佐藤', 'key-0002'),
  ('c1', 2, '2025-04-01T09:00:00+09:00', '不通', '', '', '', '', 'key-0001'),
  ('c3', 42, '2025-04-01T11:00:00+09:00', '不通', 'orphan', '', '', '', 'key-0003');
)SQL");
  AppProcess app(home);

  // Worked example: the memo =HYPERLINK("x") first gains the apostrophe and is then quoted because
  // it holds quotes, giving "'=HYPERLINK(""x"")". The memo a=b stays bare because = is not its
  // first character.
  EXPECT_EQ(
      app.get("/api/export/leads").body,
      kBOM + kLeadHeader +
          "\"株式会社,カンマ\",\"屋号\"\"引用\"\"\",'+81-3-1234-5678,飲食,東京都,港区,山田,"
          "代表 太郎,090-0000-0000,a@example.jp,03-0000-0000,https://example.jp,見込みあり,"
          "\"'=HYPERLINK(\"\"x\"\")\",2025-04-02T10:00,,はい,1234567890123,リストA,2025-03-01\n"
          "B社,,03-1111-2222,,,,,,,,,,未架電,a=b,,,いいえ,,,\n"
          "' =1+1,,'-5,,,,,,,,,,未架電,\"一行目\n二行目\",,,いいえ,,,\n"
          "\"　全角\",'@メンション,,,,,,,,,,,未架電,'\tタブ,,,いいえ,,,\n");

  // Ordered by call id; the call whose lead is gone is left out.
  EXPECT_EQ(
      app.get("/api/export/calls").body,
      kBOM + kCallHeader + "c1,B社,03-1111-2222,2025-04-01T09:00:00+09:00,不通,,,,\n" +
          "c2,\"株式会社,カンマ\",'+81-3-1234-5678,2025-04-01T10:00:00+09:00,アポ取得,'+確認,,"
          "2025-04-05T15:00,佐藤\n");
}

// Splits the body (after the mark and the header) into its records' first fields.
std::vector<std::string> firstFields(const std::string& body, const std::string& header) {
  std::vector<std::string> out;
  // Starts after the mark and the header. Records are then split on line feeds, which works only
  // while no field contains one, as in the bodies this is used on.
  size_t pos = kBOM.size() + header.size();
  while (pos < body.size()) {
    size_t end = body.find('\n', pos);
    std::string line = body.substr(pos, end - pos);
    // Keeps the text up to the first comma, or the whole line when there is no comma.
    out.push_back(line.substr(0, line.find(',')));
    pos = end + 1;
  }
  return out;
}

// Checks that the export's paging neither repeats nor drops a row at a page boundary.
TEST(CsvExport, EveryRowIsWrittenOnceAcrossPages) {
  TempHome home;
  initDatabase(home);
  // 2000 leads end on a full page, so the last page query returns nothing; 2500
  // calls end on a short page. Call ids sort as text, not by number.
  sqlExec(home.databasePath(), R"SQL(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO leads(id, name, import_key) SELECT i, 'L' || i, 'k' || i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500)
INSERT INTO calls(id, lead_id, called_at, result, idempotency_key)
  SELECT 'c' || i, (i % 2000) + 1, 'x', '不通', 'key-' || i FROM n;
)SQL");
  AppProcess app(home);

  std::vector<std::string> leads = firstFields(app.get("/api/export/leads").body, kLeadHeader);
  ASSERT_EQ(leads.size(), 2000u);
  // Leads come out in id order, so position i must hold L(i+1), with no gap and no repeat.
  for (size_t i = 0; i < leads.size(); ++i) ASSERT_EQ(leads[i], "L" + std::to_string(i + 1));

  // Each call's lead_id is (i % 2000) + 1, so every call sits on an existing lead and none is left
  // out as an orphan.
  std::vector<std::string> calls = firstFields(app.get("/api/export/calls").body, kCallHeader);
  ASSERT_EQ(calls.size(), 2500u);
  // Text order puts c10 before c2. is_sorted checks that order, and the set size rules out a row
  // written twice.
  EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
  EXPECT_EQ(std::set<std::string>(calls.begin(), calls.end()).size(), 2500u);
}

TEST(CsvExport, AClientThatGoesAwayEndsOnlyItsOwnExport) {
  TempHome home;
  initDatabase(home);
  // Far more than the socket buffers hold, so the server is still writing when the
  // client leaves.
  sqlExec(home.databasePath(), R"SQL(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)
INSERT INTO leads(name, memo, import_key) SELECT 'L' || i, printf('%.400c', 'm'), 'k' || i FROM n;
)SQL");
  AppProcess app(home);
  // A raw socket lets the test hang up in the middle of the answer, which the request helpers do
  // not allow.
  int fd = connectLoopback(app.port);
  ASSERT_GE(fd, 0);
  std::string request =
      "GET /api/export/leads HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port) +
      "\r\nX-Preview-Token: " + app.token + "\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char piece[4096];
  // Waiting for the first piece means the server has begun writing before the socket is closed.
  EXPECT_GT(::recv(fd, piece, sizeof piece, 0), 0);
  ::close(fd);  // hang up after the first piece

  std::string stderrText;
  // Polls stderr every 10 ms for up to 500 rounds, about five seconds, until the failure line
  // appears.
  for (int i = 0; i < 500 && stderrText.find("export failed: ") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stderrText = app.stderrText();
  }
  // rfind at position 0 returns 0 only when stderr starts with the failure text, and a single line
  // feed means that is the only line logged.
  EXPECT_EQ(stderrText.rfind("export failed: ", 0), 0u) << stderrText;
  EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;

  // The Store is free and the abandoned answer does not hold up shutdown.
  EXPECT_EQ(app.get("/api/lead/1").status, 200);
  // Shutdown must still exit with status 0 even though one export was abandoned while it was being
  // written.
  EXPECT_EQ(app.post("/api/app/shutdown", "").status, 200);
  EXPECT_EQ(app.waitExit(), 0);
  std::string log = readFile(home.dataDir() / "app.log");
  // The log must hold no shutdown-warning entry, which shows that the abandoned export did not
  // hold up the exit.
  EXPECT_EQ(log.find("アプリ終了警告"), std::string::npos) << log;
}

}  // namespace
