// CSV import: summary counts, enrichment of stored leads without overwriting,
// review items, import sources, the do-not-call index, one transaction per file,
// header and mapping errors, and the body limit.
#include <gtest/gtest.h>

#include "harness.h"
#include "util/percent.h"

using namespace testing_app;

namespace {

// Sends a CSV body to the import endpoint. The file name is percent-escaped into X-File-Name and
// the mapping header is passed as given. Either header is left out when it is empty, and without a
// file name the server uses the list name import.csv.
Reply importCSV(AppProcess& app, const std::string& csv, const std::string& fileName = "",
                const std::string& mappingHeader = "") {
  Headers headers;
  if (!fileName.empty()) headers.emplace("X-File-Name", queryEscape(fileName));
  if (!mappingHeader.empty()) headers.emplace("X-CSV-Mapping", mappingHeader);
  return app.post("/api/import", csv, true, headers, "text/csv; charset=utf-8");
}

std::string errorOf(const Reply& r) {
  // Reads the error text from the JSON body of a rejected reply.
  return r.json()["error"].get<std::string>();
}

// A mapping of every target to no column, then the given ones.
json mappingJSON(std::map<std::string, int> chosen) {
  // The server requires all 20 targets: -1 means no column, and leaving a target out is rejected
  // as an incomplete mapping.
  json m;
  for (const char* key : {"name",
                          "trade",
                          "phone",
                          "address",
                          "city",
                          "industry",
                          "contact",
                          "representative_name",
                          "corporate_number",
                          "list_source",
                          "list_acquired_on",
                          "email",
                          "fax",
                          "website",
                          "representative_mobile",
                          "status",
                          "memo",
                          "callback",
                          "appointment",
                          "blocked"}) {
    m[key] = -1;
  }
  // Chosen targets override the -1 defaults by key.
  for (auto& [k, v] : chosen) m[k] = v;
  return m;
}

// Returns the count as text, so callers compare it against strings such as "0".
std::string count(const TempHome& home, const std::string& table) {
  return sqlValue(home.databasePath(), "SELECT count(*) FROM " + table);
}

// Trace of the nine data rows: the two 青空商事 rows match on name, phone digits and address, so the
// second one only fills industry and email (enriched 1, filled 2). The nameless row and the
// 1001-character row are invalid. The 12-digit and the hyphenated corporate numbers are dropped.
// The other six rows are inserted.
TEST(CSVImport, SummaryCountsNewLeadsAndTheDoNotCallIndex) {
  TempHome home;
  AppProcess app(home);
  std::string longName(1001, 'x');
  std::string csv =
      "\xEF\xBB\xBF会社名,電話番号,住所,業種,メール,法人番号,架電状況,架電禁止,取得日,謎の列,\n"
      "青空商事,03-1111-2222,東京都港区1-1,,,1234567890123,,,2025-03-01,x,y\n"
      "青空商事,0311112222,東京都港区1-1,卸売,info@aozora.example,,,,,,\n"  // duplicate: fills
      ",03-9999-0000,大阪府,,,,,,,,\n"                                      // no name
      + longName +
      ",03-9999-0001,大阪府,,,,,,,,\n"                          // name too long
      "森の木工房,06-1234-5678,,,,123456789012,架電禁止,,,,\n"  // 12-digit number
      "海辺ストア,06-1234-5679,,,,1234-567890123,,はい,,,\n"
      "名無し食堂,,,,,,,,,,\n"
      "名無し食堂,,,,,,,,,,\n"  // no phone, no address: never a duplicate
      "短番号商店,0312-34-56,,,,,,yes,,,\n";
  Reply r = importCSV(app, csv, "展示会リスト.csv");
  ASSERT_EQ(r.status, 200) << r.body;
  // The empty last header is neither mapped nor listed as ignored, while 謎の列 has no target and is
  // listed as ignored.
  EXPECT_EQ(r.body,
            "{\"rows\":9,\"inserted\":6,\"duplicate\":1,\"enriched\":1,\"filled_fields\":2,"
            "\"conflicts\":0,\"blocked_conflicts\":0,\"corporate_candidates\":0,"
            "\"invalid_corporate_numbers\":2,\"invalid\":2,"
            "\"encoding\":\"UTF-8 (browser converted)\",\"mapped_headers\":{\"address\":\"住所\","
            "\"blocked\":\"架電禁止\",\"corporate_number\":\"法人番号\",\"email\":\"メール\","
            "\"industry\":\"業種\",\"list_acquired_on\":\"取得日\",\"name\":\"会社名\","
            "\"phone\":\"電話番号\",\"status\":\"架電状況\"},\"ignored_headers\":[\"謎の列\"]}\n");

  fs::path db = home.databasePath();
  auto leads = sqlRows(db,
                       "SELECT name, status, do_not_call, list_source, list_acquired_on, "
                       "industry, email, corporate_number, import_key FROM leads ORDER BY id");
  // Rows in id order: 青空商事, 森の木工房, 海辺ストア, the two 名無し食堂 rows, then 短番号商店.
  ASSERT_EQ(leads.size(), 6u);
  EXPECT_EQ(leads[0],
            (std::vector<std::string>{"青空商事", "未架電", "0", "展示会リスト.csv", "2025-03-01",
                                      "卸売", "info@aozora.example", "1234567890123",
                                      "青空商事|0311112222|東京都港区1-1"}));
  // A 架電禁止 status sets the flag, as はい and yes in the flag column do for the rows checked below.
  EXPECT_EQ(leads[1][1], "架電禁止");
  EXPECT_EQ(leads[1][2], "1");
  EXPECT_EQ(leads[1][7], "");  // the invalid number is dropped
  EXPECT_EQ(leads[2][2], "1");
  // Rows with neither a phone nor an address get a key ending in the file name and their data-row
  // number, 7 and 8, so repeats of them are never duplicates.
  EXPECT_EQ(leads[3][8], "名無し食堂|||展示会リスト.csv|7");
  EXPECT_EQ(leads[4][8], "名無し食堂|||展示会リスト.csv|8");
  EXPECT_EQ(leads[5][2], "1");
  // Only 9-to-15-digit numbers enter the index.
  EXPECT_EQ(sqlValue(db,
                     "SELECT group_concat(phone_digits, ' ') FROM "
                     "(SELECT phone_digits FROM dnc_numbers ORDER BY 1)"),
            "0612345678 0612345679");
  // Each filled field is recorded with an empty old value and an origin naming the CSV file.
  EXPECT_EQ(sqlValue(db,
                     "SELECT group_concat(field_name || '=' || new_value || '@' || origin) "
                     "FROM lead_field_changes WHERE old_value = ''"),
            "industry=卸売@CSV: 展示会リスト.csv,email=info@aozora.example@CSV: 展示会リスト.csv");
  // One source row per lead, list and date: the duplicate row had no date.
  EXPECT_EQ(count(home, "lead_import_sources"), "7");
  // No field differed, so no review item was filed.
  EXPECT_EQ(count(home, "lead_import_reviews"), "0");

  // A lead whose number another imported lead blocked is blocked too.
  Reply added = importCSV(app, "社名,TEL\n別名の海辺,06 1234 5679\n");
  // 06 1234 5679 reduces to the digits blocked by 海辺ストア, so the new lead, though it has a
  // different name, shows both block flags. Sent with no file name, its list source is import.csv.
  ASSERT_EQ(added.status, 200);
  auto view =
      app.get("/api/lead/" + sqlValue(db, "SELECT id FROM leads WHERE name = '別名の海辺'")).json();
  EXPECT_EQ(view["lead"]["list_source"], "import.csv");
  EXPECT_EQ(view["blocked_number"], true);
  EXPECT_EQ(view["blocked_other"], true);
}

TEST(CSVImport, DuplicatesAreEnrichedNeverOverwrittenAndReviewedOnce) {
  TempHome home;
  AppProcess app(home);
  const std::string header = "会社名,電話番号,住所,業種,メール,担当者名,法人番号,架電状況,屋号\n";
  ASSERT_EQ(importCSV(app,
                      header + "青空商事,03-1111-2222,港区,,Info@aozora.example,田中,,,\n"
                               "森の木工房,06-1234-5678,,,,,1234567890123,,\n"
                               "海辺ストア,06-2222-3333,,,,,,,\n",
                      "a.csv")
                .status,
            200);
  // Second-import trace: 青空商事 gains industry 建設 but keeps 田中, its flag and its status, and an
  // email that differs only in case is not a conflict. 森の木工房's other corporate number holds back
  // every fill, so 家具 is dropped. 海辺ストア gains a trade name. Result: enriched 2, filled 2,
  // conflicts 3, one of them a do-not-call mismatch.
  const std::string second =
      header +
      "青空商事,0311112222,港区,建設,INFO@aozora.example,佐藤,,架電禁止,\n"  // fill, differ, dnc
      "森の木工房,06-1234-5678,,家具,,,9999999999999,,\n"  // other number: nothing filled
      "海辺ストア,06-2222-3333,,,,,,,うみべ\n";
  Reply r = importCSV(app, second, "b.csv");
  ASSERT_EQ(r.status, 200) << r.body;
  auto s = r.json();
  EXPECT_EQ(s["inserted"], 0);
  EXPECT_EQ(s["duplicate"], 3);
  EXPECT_EQ(s["enriched"], 2);
  EXPECT_EQ(s["filled_fields"], 2);
  EXPECT_EQ(s["conflicts"], 3);
  EXPECT_EQ(s["blocked_conflicts"], 1);

  fs::path db = home.databasePath();
  EXPECT_EQ(sqlRows(db,
                    "SELECT industry, email, contact_name, do_not_call, status FROM leads "
                    "WHERE id = 1")[0],
            (std::vector<std::string>{"建設", "Info@aozora.example", "田中", "0", "未架電"}));
  EXPECT_EQ(sqlValue(db, "SELECT industry || '/' || corporate_number FROM leads WHERE id = 2"),
            "/1234567890123");
  EXPECT_EQ(sqlValue(db, "SELECT trade_name FROM leads WHERE id = 3"), "うみべ");
  // The do-not-call value from a duplicate row is filed for review and not applied, so the index
  // stays empty.
  EXPECT_EQ(count(home, "dnc_numbers"), "0");

  Reply page = app.get("/api/import-reviews");
  ASSERT_EQ(page.status, 200);
  auto reviews = page.json();
  EXPECT_EQ(reviews["total"], 3);
  EXPECT_EQ(reviews["offset"], 0);
  ASSERT_EQ(reviews["items"].size(), 3u);
  // Items come newest first: the corporate-number item filed for the second row comes before the
  // two filed for the first row.
  auto newest = reviews["items"][0];
  EXPECT_EQ(newest["lead_id"], "2");
  EXPECT_EQ(newest["lead_name"], "森の木工房");
  EXPECT_EQ(newest["field"], "corporate_number");
  EXPECT_EQ(newest["existing"], "1234567890123");
  EXPECT_EQ(newest["incoming"], "9999999999999");
  EXPECT_EQ(newest["source"], "b.csv");
  EXPECT_EQ(newest["reason"], "法人番号不一致（補完を保留）");
  EXPECT_EQ(reviews["items"][1]["field"], "contact_name");
  EXPECT_EQ(reviews["items"][1]["existing"], "田中");
  EXPECT_EQ(reviews["items"][1]["incoming"], "佐藤");
  EXPECT_EQ(reviews["items"][1]["reason"], "既存値とCSV値の相違（上書きなし）");
  EXPECT_EQ(reviews["items"][2]["field"], "do_not_call");
  EXPECT_EQ(reviews["items"][2]["existing"], "false");
  EXPECT_EQ(reviews["items"][2]["incoming"], "true");
  EXPECT_EQ(reviews["items"][2]["reason"], "架電禁止の相違（発信禁止状態は変更していません）");
  std::vector<std::string> keys;
  // The key order of each item is checked exactly as it is served.
  for (auto it = newest.begin(); it != newest.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "lead_id", "lead_name", "field", "existing",
                                            "incoming", "source", "reason", "created_at"}));

  // The same file again: counted again, but no second review item or source row.
  Reply again = importCSV(app, second, "b.csv");
  ASSERT_EQ(again.status, 200);
  // Conflicts are counted again on every import, but filled_fields drops to 0 because the gaps are
  // already filled.
  EXPECT_EQ(again.json()["conflicts"], 3);
  EXPECT_EQ(again.json()["filled_fields"], 0);
  EXPECT_EQ(count(home, "lead_import_reviews"), "3");
  EXPECT_EQ(count(home, "lead_import_sources"), "6");  // a.csv and b.csv for each lead
  // Still only the two changes from the first b.csv import.
  EXPECT_EQ(count(home, "lead_field_changes"), "2");

  // Acknowledging closes one item once.
  std::string id = reviews["items"][1]["id"];
  Reply ack = app.postJSON("/api/import-reviews/ack", {{"id", id}});
  EXPECT_EQ(ack.status, 200);
  EXPECT_EQ(ack.body, "{\"ok\":true}\n");
  EXPECT_EQ(app.get("/api/import-reviews").json()["total"], 2);
  struct AckCase {
    std::string body;
    int status;
    std::string error;
  };
  // A second ack of the same item, or an unknown id, gives the not-found message. A non-numeric,
  // missing or 20-digit id gives the invalid-id message. JSON that is cut short gives 400 with the
  // parser's error.
  const AckCase cases[] = {
      {json{{"id", id}}.dump(), 409, "確認項目が見つからないか、確認済みです"},
      {R"({"id":"999"})", 409, "確認項目が見つからないか、確認済みです"},
      {R"({"id":"abc"})", 409, "確認項目IDが不正です"},
      {R"({})", 409, "確認項目IDが不正です"},
      {R"({"id":"99999999999999999999"})", 409, "確認項目IDが不正です"},
      {"{", 400, "unexpected EOF"},
  };
  for (const AckCase& c : cases) {
    Reply bad = app.post("/api/import-reviews/ack", c.body);
    EXPECT_EQ(bad.status, c.status) << c.body;
    EXPECT_EQ(errorOf(bad), c.error) << c.body;
  }
  // The acknowledged item is not filed again by a later import of the same list.
  ASSERT_EQ(importCSV(app, second, "b.csv").status, 200);
  EXPECT_EQ(app.get("/api/import-reviews").json()["total"], 2);
  // Offsets are clamped.
  EXPECT_EQ(app.get("/api/import-reviews?offset=-5").json()["offset"], 0);
  // A non-numeric offset falls back to 0, as a negative one does.
  EXPECT_EQ(app.get("/api/import-reviews?offset=x").json()["offset"], 0);
  auto far = app.get("/api/import-reviews?offset=2000000").json();
  // Offsets above 1000000 are clamped to 1000000, and with only two open items that page is empty.
  EXPECT_EQ(far["offset"], 1000000);
  EXPECT_EQ(far["items"], json::array());
}

// The second row has a new phone, so it is inserted as lead 2. Its corporate number matches lead
// 1, so a review item is filed, and no merge happens.
TEST(CSVImport, ANewLeadSharingACorporateNumberIsFlagged) {
  TempHome home;
  AppProcess app(home);
  Reply r = importCSV(app,
                      "会社名,電話番号,法人番号,リスト入手元\n"
                      "森の木工房,06-1234-5678,1234567890123,\n"
                      "森の木工房 本店,06-1234-0000,1234567890123,商工名簿\n",
                      "c.csv");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["corporate_candidates"], 1);
  auto item = app.get("/api/import-reviews").json()["items"][0];
  // lead_id is the newly inserted row, and existing names the earlier lead together with its id.
  EXPECT_EQ(item["lead_id"], "2");
  EXPECT_EQ(item["field"], "corporate_candidate");
  EXPECT_EQ(item["existing"], "森の木工房 (ID:1)");
  EXPECT_EQ(item["incoming"], "森の木工房 本店");
  // The item's source is the row's own list column, 商工名簿, not the file name c.csv.
  EXPECT_EQ(item["source"], "商工名簿");
  EXPECT_EQ(item["reason"], "法人番号 1234567890123 が一致・別企業レコード（統合していません）");
}

TEST(CSVImport, MappingAndFileNames) {
  TempHome home;
  AppProcess app(home);
  // Only a trade-name column: the name is the trade name.
  ASSERT_EQ(importCSV(app, "屋号,電話\nそば処 山,03-0000-1111\n").status, 200);
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT name || '/' || trade_name FROM leads"),
            "そば処 山/そば処 山");

  // An explicit mapping replaces the automatic one; the folder of a file name is dropped.
  std::string mapping = queryEscape(mappingJSON({{"name", 1}, {"phone", 0}, {"memo", 2}}).dump());
  // Explicit mapping by column index: A to phone, B to name, C to memo. D is left unmapped and is
  // reported as ignored.
  Reply r = importCSV(app, "A,B,C,D\n03-5555-6666,手動商会,めも,捨てる\n",
                      "C:\\Users\\me\\リスト\\list 2.csv", mapping);
  ASSERT_EQ(r.status, 200) << r.body;
  // mapped_headers pairs each target with the header text of its column.
  EXPECT_EQ(r.json()["mapped_headers"], json({{"memo", "C"}, {"name", "B"}, {"phone", "A"}}));
  EXPECT_EQ(r.json()["ignored_headers"], json({"D"}));
  // This is lead 2 because the first import took id 1. Only the last part of the
  // backslash-separated name is kept as the list source.
  EXPECT_EQ(sqlRows(home.databasePath(),
                    "SELECT name, phone, memo, list_source FROM leads "
                    "WHERE id = 2")[0],
            (std::vector<std::string>{"手動商会", "03-5555-6666", "めも", "list 2.csv"}));
}

// Every case is rejected with 400 and its message before any row is stored, as the lead count
// checked after the loops confirms.
TEST(CSVImport, HeaderMappingAndFileNameErrors) {
  TempHome home;
  AppProcess app(home);
  const std::string csv = "会社名,TEL,住所,FAX\n青空商事,03-1111-2222,港区,03-1111-2223\n";
  std::string full = mappingJSON({{"name", 0}, {"phone", 1}}).dump();
  json missing = mappingJSON({{"name", 0}});
  // Dropping blocked leaves 19 of the 20 targets, which is rejected as incomplete.
  missing.erase("blocked");
  json unknown = mappingJSON({{"name", 0}});
  unknown.erase("blocked");
  // Nineteen known targets plus one unknown key: the unknown key is reported, not the incomplete
  // count.
  unknown["bogus"] = -1;
  struct Case {
    std::string what, csv, fileName, mapping, error;
  };
  // With four columns the indexes run from 0 to 3, so 4 is out of range, and -2 is below the -1
  // that means no column.
  const Case cases[] = {
      {"empty body", "", "", "", "CSVの先頭行を読めません: EOF"},
      {"repeated header", "会社名,TEL,tel\n", "", "", "CSVの見出しが重複しています: tel"},
      {"no name column", "電話番号,住所\n03,港区\n", "", "",
       "法人名、会社名、社名、または屋号名の列が必要です"},
      {"19 entries", csv, "", queryEscape(missing.dump()),
       "列割り当てが不完全です。CSVを選び直してください"},
      {"unknown target", csv, "", queryEscape(unknown.dump()), "未対応の割り当て先です: bogus"},
      {"column out of range", csv, "", queryEscape(mappingJSON({{"name", 0}, {"phone", 4}}).dump()),
       "列の指定が範囲外です: phone"},
      {"below -1", csv, "", queryEscape(mappingJSON({{"name", 0}, {"fax", -2}}).dump()),
       "列の指定が範囲外です: fax"},
      {"column used twice", csv, "",
       queryEscape(mappingJSON({{"name", 0}, {"phone", 3}, {"fax", 3}}).dump()),
       "同じCSV列を複数項目に割り当てることはできません"},
      {"name unmapped", csv, "", queryEscape(mappingJSON({{"phone", 1}}).dump()),
       "法人名、会社名、社名、または屋号名の列が必要です"},
      {"null mapping", csv, "", "null", "CSV列の割り当て形式が不正です"},
      {"bad escape", csv, "", "%7B%zz", "CSV列の割り当て形式が不正です"},
      {"text index", csv, "", queryEscape(R"({"name":"0"})"), "CSV列の割り当て形式が不正です"},
      {"long mapping", csv, "", std::string(4097, 'x'), "列の割り当てが長すぎます"},
      {"301-byte file name", csv, std::string(301, 'a'), "", "CSVファイル名が不正です"},
      {"line feed in file name", csv, "a\nb.csv", "", "CSVファイル名が不正です"},
  };
  for (const Case& c : cases) {
    Reply r = importCSV(app, c.csv, c.fileName, c.mapping);
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_EQ(errorOf(r), c.error) << c.what;
  }
  // The header is decoded once, as sent: a broken escape, a NUL, or bytes that
  // are not UTF-8 make the name unusable.
  for (const char* raw : {"%E3%8", "a%00b.csv", "a%FFb.csv", "a%C0%AFb.csv"}) {
    // Sent without the helper, so the raw header reaches the server unescaped.
    Reply r = app.post("/api/import", csv, true, {{"X-File-Name", raw}}, "text/csv");
    EXPECT_EQ(r.status, 400) << raw;
    EXPECT_EQ(errorOf(r), "CSVファイル名が不正です") << raw;
  }
  // None of the rejected requests stored a lead.
  EXPECT_EQ(count(home, "leads"), "0");

  // 300 bytes of file name are fine, and so is a full mapping.
  EXPECT_EQ(importCSV(app, csv, std::string(300, 'a'), queryEscape(full)).status, 200);
  // GET on the import path gets 405 with a plain body. The review endpoints answer a wrong method
  // with an empty body, and an import sent with the flag set to false gets 403.
  Reply get = app.get("/api/import");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.body, "method\n");
  EXPECT_EQ(app.get("/api/import-reviews/ack").status, 405);
  EXPECT_EQ(app.get("/api/import-reviews/ack").body, "");
  EXPECT_EQ(app.post("/api/import-reviews", "").body, "");
  EXPECT_EQ(app.post("/api/import", csv, false).status, 403);
}

// A failing row anywhere rolls back the whole file: installed triggers make a
// later row fail in the insert, in the enrichment or in the import source.
TEST(CSVImport, OneTransactionPerFile) {
  struct Case {
    std::string what, trigger, error;
  };
  // The enrichment trigger fires on the first field change, industry 建設 on row 4's duplicate. The
  // source trigger fires only for list source x, also on row 4. Rows 1 to 3 are already written
  // when either trigger fires.
  const Case cases[] = {
      {"insert",
       "CREATE TRIGGER t BEFORE INSERT ON leads WHEN NEW.name = '壊れ商店' "
       "BEGIN SELECT RAISE(ABORT, 'boom'); END;",
       "4行目: SQLite error 19: boom"},
      {"enrichment",
       "CREATE TRIGGER t BEFORE INSERT ON lead_field_changes "
       "BEGIN SELECT RAISE(ABORT, 'boom'); END;",
       "4行目の重複補完失敗: SQLite error 19: boom"},
      {"source",
       "CREATE TRIGGER t BEFORE INSERT ON lead_import_sources WHEN NEW.source_name = 'x' "
       "BEGIN SELECT RAISE(ABORT, 'boom'); END;",
       "4行目: SQLite error 19: boom"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh home, so one case's trigger never affects the next.
    TempHome home;
    { AppProcess first(home); }  // creates the schema
    // The trigger is installed while no app holds the database, after the first start has made the
    // tables.
    sqlExec(home.databasePath(), c.trigger);
    AppProcess app(home);
    Reply r = importCSV(app,
                        "会社名,電話番号,業種,架電状況,リスト入手元\n"
                        "青空商事,03-1111-2222,,架電禁止,\n"
                        "森の木工房,06-1234-5678,,,\n"
                        "海辺ストア,06-2222-3333,,,\n"
                        "青空商事,03-1111-2222,建設,架電禁止,x\n"
                        "壊れ商店,06-0000-0000,,,\n");
    EXPECT_EQ(r.status, 400) << c.what;
    if (c.what != "insert") {
      EXPECT_EQ(errorOf(r), c.error) << c.what;
    } else {
      EXPECT_EQ(errorOf(r), "5行目: SQLite error 19: boom") << c.what;
    }
    // Every row written before the failing one, including the do-not-call number from row 1, must
    // be rolled back.
    for (const char* table : {"leads", "lead_import_sources", "lead_field_changes",
                              "lead_import_reviews", "dnc_numbers"}) {
      EXPECT_EQ(count(home, table), "0") << c.what << " " << table;
    }
    // The store is usable afterwards: the lock and the transaction were released.
    EXPECT_EQ(importCSV(app, "会社名\n後続商店\n").status, 200) << c.what;
  }
}

TEST(CSVImport, ABodyOverTheLimitOrCutShortStoresNothing) {
  TempHome home;
  AppProcess app(home);
  std::string csv = "会社名,電話番号,メモ\n";
  for (int i = 0; i < 1000; ++i) {
    csv += "商店" + std::to_string(i) + ",03-0000-" + std::to_string(1000 + i) + ",\n";
  }
  // The body limit, 16 MiB.
  const size_t limit = 16 * 1024 * 1024;
  std::string atLimit = csv + "大きな商店,03-9999-9999,";
  // Pads the last memo so the body is exactly at the limit; the minus one leaves room for the
  // final line feed.
  atLimit += std::string(limit - atLimit.size() - 1, 'm') + "\n";
  ASSERT_EQ(atLimit.size(), limit);
  // One byte more is refused as a whole, although the first 1000 rows would fit.
  Reply over = importCSV(app, atLimit + "x");
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(errorOf(over),
            "CSVを最後まで読み込めなかったため取り込みを取り消しました: http: request body too "
            "large");
  EXPECT_EQ(count(home, "leads"), "0");

  // A body whose chunked framing breaks half-way: the import is rolled back.
  char size[16];
  // Chunk size in hex for the full CSV. After that chunk, zz cannot be read as a size, so the
  // framing breaks only once every row has arrived.
  snprintf(size, sizeof size, "%zx", csv.size());
  std::string request = "POST /api/import HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port) +
                        "\r\nX-Preview-Token: " + app.token +
                        "\r\nContent-Type: text/csv\r\nTransfer-Encoding: chunked\r\n\r\n" + size +
                        "\r\n" + csv + "\r\nzz\r\n";
  // rawExchange sends the bytes exactly as written, which the helpers cannot do with broken
  // framing.
  std::string answer = rawExchange(app.port, request);
  EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
  EXPECT_NE(answer.find("取り込みを取り消しました: unexpected EOF"), std::string::npos);
  EXPECT_EQ(count(home, "leads"), "0");

  // Exactly at the limit is accepted.
  Reply fits = importCSV(app, atLimit);
  ASSERT_EQ(fits.status, 200) << fits.body;
  // The 1000 small rows plus the padded one.
  EXPECT_EQ(fits.json()["inserted"], 1001);
}

}  // namespace
