/*
 * Tests that the free-search index answers every needle exactly as the scan does. IndexedStore
 * gives each test a store of its own in a private temporary directory, set up by the start-up
 * steps and by openSearchIndex without a background task, so build work runs only when a test
 * calls finishSearchIndexWork. Leads are seeded straight into the tables and the index is built
 * with buildIndex. answer() runs one listing request with the index switched off and then on, and
 * expectSameAsScan compares total, ids and scores over every needle and request variant. Other
 * tests cover lagging, deleted and garbage index files, and the clearing of all leads.
 */
#include "storage/search_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "calling/call_recording.h"
#include "calling/csv_import.h"
#include "calling/queue.h"
#include "calling/schedules.h"
#include "pipeline/deals.h"
#include "pipeline/manual_leads.h"
#include "pipeline/research.h"
#include "pipeline/sales_visits.h"
#include "platform/permissions.h"
#include "storage/mondrel_clear.h"
#include "storage/schema.h"

namespace fs = std::filesystem;

namespace {

// Needles of one, two and three or more characters, Japanese and ASCII in both
// cases, phone digits, a needle across two values, no match, LIKE wildcards and
// quotes, and texts the index leaves to the scan.
const char* const kNeedles[] = {
    "林",
    "田",
    "田中",
    "中商",
    "田中商事",
    "株式会社",
    "山田建設",
    "a",
    "A",
    "ab",
    "Acme",
    "ACME inc",
    "acme",
    "03",
    "1234",
    "03-1234",
    "090",
    "建設テスト",
    "事大阪",
    "存在しない",
    "%",
    "_",
    "50%",
    "a_b",
    "\"",
    "it's",
    "\"quoted\"",
    "メモ",
    "見積",
    "next step",
    "担当",
    "展示会",
    "受注",
    "調査",
    "東京都",
    "@",
    "example",
    "2025",
    "\t",
    "a\x01"
    "b",
    "\xFF",
    "ー",
};

// Values for the generated leads; every lead takes a few of them by its number.
const char* const kNames[] = {"田中商事", "山田建設", "林業テスト",    "ACME Inc.", "acme trading",
                              "Café 50%", "a_b工房",  "\"quoted\" 社", "it's ok",   "中村製作所"};
// seedLeads picks names, cities and memos by i % 10, i % 5 and i % 6, the lengths of these three
// arrays, so adding or removing an entry here means changing those moduli too.
const char* const kCities[] = {"東京都", "大阪", "札幌", "", "Kyoto"};
const char* const kMemos[] = {"", "メモあり", "50% off", "next step", "tab\there", "ー"};

// Owns one store in its own temporary directory; when the directory or the store cannot be made,
// ok() stays false and each test stops at ASSERT_TRUE(s.ok()).
class IndexedStore {
 public:
  IndexedStore() {
    Result<fs::path> made = makeUniquePrivateDir(fs::temp_directory_path(), "kestova-search-");
    // On failure dir_ stays empty, so the destructor removes nothing.
    if (!made.ok()) return;
    dir_ = made.value();
    open();
  }
  // Closes first, so the store lets go of its database and index files before the directory
  // holding them is removed.
  ~IndexedStore() {
    close();
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  IndexedStore(const IndexedStore&) = delete;
  IndexedStore& operator=(const IndexedStore&) = delete;

  // Can be called again after close() on the same directory, which is how the recovery test
  // reopens a damaged index; an ASSERT here returns only from open(), and a failed NewStore leaves
  // ok() false.
  void open() {
    Result<std::unique_ptr<Store>> opened = Store::NewStore(dir_);
    if (!opened.ok()) return;
    store_ = std::move(opened.value());
    // The start-up steps that add deals and sales visits, as the program runs them.
    for (Status (*step)(Store&) : {InitV03, InitV084}) ASSERT_TRUE(step(*store_).ok());
    // With false, no background task runs, so ready and not-ready states hold until the test calls
    // finishSearchIndexWork.
    Status index = openSearchIndex(*store_, false);
    ASSERT_TRUE(index.ok()) << index.error().message();
  }
  // Resetting store_ makes ok() false and makes a second close() do nothing.
  void close() {
    if (store_) store_->Close();
    store_.reset();
  }
  Store& store() { return *store_; }
  bool ok() const { return store_ != nullptr; }
  fs::path indexFile() const { return dir_ / kSearchIndexFileName; }

 private:
  fs::path dir_;
  std::unique_ptr<Store> store_;
};

void exec(Store& store, const std::string& sql, const Params& params = {}) {
  Result<int64_t> r = store.db.Exec(sql, params);
  ASSERT_TRUE(r.ok()) << sql << ": " << (r.ok() ? "" : r.error().message());
}

// Leads written straight to the tables, as an older version or a restored file
// leaves them: the index learns them only by building.
void seedLeads(Store& store, int count) {
  for (int i = 1; i <= count; ++i) {
    std::string n = std::to_string(i);
    exec(store,
         "INSERT INTO leads(name, phone, city, memo, email, status, import_key, list_source, "
         "industry, callback_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {std::string(kNames[i % 10]), "03-1234-" + std::string(4 - n.size(), '0') + n,
          std::string(kCities[i % 5]), std::string(kMemos[i % 6]),
          i % 4 == 0 ? "info" + n + "@Example.com" : std::string(),
          i % 3 == 0 ? "見込みあり" : "未架電", "seed-" + n, i % 2 ? "展示会" : "Web",
          i % 5 == 0 ? "IT" : "建設業", i % 7 == 0 ? "2020-01-01T09:00" : ""});
    // Leads 1, 5, 9 and so on get a call whose contact is 担当 林, so 林 and 担当 also match through the
    // calls relation and not only through lead columns.
    if (i % 4 == 1) {
      exec(store,
           "INSERT INTO calls(id, lead_id, called_at, result, memo, contact_name, "
           "idempotency_key) VALUES (?, ?, '2025-01-01T10:00', '不在', ?, '担当 林', ?)",
           {"seed-call-" + n, static_cast<int64_t>(i), "折り返し" + n, "seed-" + n});
    }
  }
}

// One of every write that changes a searched text.
void writeEverything(Store& store) {
  // Each block below goes through a different write path that changes searched text; the CSV
  // import at the end is the bulk path, whose documents are written only after its commit.
  Call call;
  call.lead_id = "2";
  call.result = "見込みあり";
  call.memo = "見積を送付 Next Step";
  call.contact_name = "田中";
  call.idempotency_key = "search-call-1";
  call.callback_action = "keep";
  ASSERT_TRUE(Save(store, call).ok());

  ManualLeadInput manual;
  manual.name = "建設テスト株式会社";
  manual.phone = "090-1111-2222";
  manual.memo = "手入力のメモ";
  ASSERT_TRUE(store.AddManualLead(manual).ok());

  DealInput deal;
  deal.lead_id = "3";
  deal.title = "受注見込み案件";
  deal.stage = "商談中";
  ASSERT_TRUE(store.SaveDeal(deal).ok());
  // The second SaveDeal rewrites the deal the first call made, taken here as id 1, so changed deal
  // texts are covered as well as new ones.
  deal.id = 1;
  deal.title = "見積 ACME";
  deal.memo = "調査が必要";
  ASSERT_TRUE(store.SaveDeal(deal).ok());

  SalesVisit visit;
  visit.deal_id = 1;
  visit.scheduled_at = "2025-05-01T10:00";
  visit.result = "未実施";
  visit.memo = "東京都で面談";
  visit.next_action = "next step 資料";
  visit.appointment_owner = "担当A";
  ASSERT_TRUE(store.SaveSalesVisit(visit).ok());

  LeadResearch research;
  research.lead_id = "5";
  research.general_notes = "調査メモ it's";
  ASSERT_TRUE(store.SaveResearch("5", research).ok());

  // Sets callback_at of lead 6, one of the searched lead columns.
  ASSERT_TRUE(UpdateSchedule(store, "callback", "6", "set", "2025-06-01T09:00").ok());

  // The seeded leads never set these three columns, so the expected old values are all empty.
  FieldValues expected{
      {"contact_name", ""}, {"representative_name", ""}, {"representative_mobile", ""}};
  FieldValues wanted{{"contact_name", "林 担当"},
                     {"representative_name", "中村"},
                     {"representative_mobile", "080-0000-1234"}};
  ASSERT_TRUE(store.SaveLeadPeople("7", expected, wanted).ok());

  // The second row puts 事大阪 in its own value, while lead 1's 田中商事 and 大阪 would only join across
  // two values, so just the imported lead may match that needle; its memo is quoted and holds a
  // newline.
  std::string csv =
      "会社名,電話番号,住所,メモ\n"
      "田中商事,03-1234-0010,大阪市,取込メモ\n"
      "新規 Example 社,06-5555-0000,事大阪,\"改行\nあり\"\n";
  BodyStream body = [&](const std::function<bool(std::string_view)>& sink) {
    sink(csv);
    return OkStatus();
  };
  ASSERT_TRUE(ImportCSVWithMapping(store, body, "import.csv", std::nullopt).ok());
}

// Two orders times two offsets times six filters give 24 requests per needle; offset 3 with limit
// 2 checks paging, where total must still count every match.
std::vector<LeadListRequest> requestsFor(const std::string& needle) {
  std::vector<LeadListRequest> out;
  for (const char* order : {"id", "smart"}) {
    for (int64_t offset : {0, 3}) {
      LeadListRequest r;
      r.query = needle;
      r.order = order;
      r.offset = offset;
      r.limit = offset == 0 ? 100 : 2;
      out.push_back(r);
      LeadListRequest status = r;
      status.status = "見込みあり";
      out.push_back(status);
      LeadListRequest due = r;
      due.onlyDue = true;
      out.push_back(due);
      LeadListRequest industry = r;
      industry.industry = "建設業";
      out.push_back(industry);
      LeadListRequest source = r;
      source.source = "展示会";
      out.push_back(source);
      LeadListRequest research = r;
      research.researchQuery = "調査";
      out.push_back(research);
    }
  }
  return out;
}

struct Answer {
  int64_t total = 0;
  std::vector<std::string> ids;
  std::vector<int64_t> scores;
};

// The switch is set under mu, as setSearchIndexAnswersLocked requires, and the lock is released
// before the listing runs.
Answer answer(Store& store, const LeadListRequest& r, bool indexed) {
  {
    std::lock_guard<std::mutex> lock(store.mu);
    setSearchIndexAnswersLocked(store, indexed);
  }
  Result<LeadPage> page = ListOrderedIndustrySourceRules(store, r);
  Answer a;
  EXPECT_TRUE(page.ok()) << (page.ok() ? "" : page.error().message());
  // The EXPECT above has already recorded the failure; the empty answer lets the comparison go on.
  if (!page.ok()) return a;
  a.total = page.value().total;
  for (const Lead& lead : page.value().items) {
    a.ids.push_back(lead.id);
    a.scores.push_back(lead.smart_score);
  }
  return a;
}

// Every needle in every combination answers exactly as the scan does.
void expectSameAsScan(Store& store) {
  // 42 needles times 24 requests, each run once scanning and once indexed.
  for (const char* needle : kNeedles) {
    for (const LeadListRequest& r : requestsFor(needle)) {
      Answer scanned = answer(store, r, false);
      Answer indexed = answer(store, r, true);
      SCOPED_TRACE(std::string("needle [") + needle + "] order " + r.order + " offset " +
                   std::to_string(r.offset) + " status " + r.status + " due " +
                   std::to_string(r.onlyDue) + " industry " + r.industry + " source " + r.source +
                   " research " + r.researchQuery);
      EXPECT_EQ(indexed.total, scanned.total);
      EXPECT_EQ(indexed.ids, scanned.ids);
      // Scores are compared as well, so smart ordering sees the same values from both paths.
      EXPECT_EQ(indexed.scores, scanned.scores);
    }
  }
}

// Builds the index from the tables as they stand, in this thread.
void buildIndex(Store& store) {
  {
    std::lock_guard<std::mutex> lock(store.mu);
    ASSERT_TRUE(rebuildLeadSearchLocked(store).ok());
  }
  ASSERT_TRUE(finishSearchIndexWork(store).ok());
}

// Whether the index (not the scan) answers `needle` now.
bool indexAnswers(Store& store, const std::string& needle) {
  std::lock_guard<std::mutex> lock(store.mu);
  setSearchIndexAnswersLocked(store, true);
  Result<std::optional<IndexedMatches>> m = indexedMatchesLocked(store, needle);
  return m.ok() && m.value().has_value();
}

}  // namespace

TEST(SearchIndex, AnswersAsTheScanAfterEveryKindOfWrite) {
  IndexedStore s;
  ASSERT_TRUE(s.ok());
  seedLeads(s.store(), 60);
  buildIndex(s.store());
  ASSERT_TRUE(searchIndexReady(s.store()));
  writeEverything(s.store());
  // The import's documents are written after its commit; until then it scans.
  EXPECT_FALSE(searchIndexReady(s.store()));
  EXPECT_FALSE(indexAnswers(s.store(), "田中"));
  ASSERT_TRUE(finishSearchIndexWork(s.store()).ok());
  ASSERT_TRUE(searchIndexReady(s.store()));
  // A one-character needle, ASCII in another case, two characters, a LIKE wildcard and a double
  // quote are all answered by the index.
  for (const char* needle : {"林", "田中", "acme", "ab", "50%", "\""}) {
    EXPECT_TRUE(indexAnswers(s.store(), needle)) << needle;
  }
  // Tab and \x01 are control characters and \xFF is not UTF-8, so classifyNeedle leaves these to
  // the scan.
  for (const char* needle : {"\t",
                             "a\x01"
                             "b",
                             "\xFF"}) {
    EXPECT_FALSE(indexAnswers(s.store(), needle)) << needle;
  }
  expectSameAsScan(s.store());
}

TEST(SearchIndex, OneCharacterNeedlesWithManyTrigramsStillMatchExactly) {
  IndexedStore s;
  ASSERT_TRUE(s.ok());
  // Far more distinct trigrams begin with 林 than the expansion takes.
  for (int i = 0; i < 200; ++i) {
    std::string n = std::to_string(i);
    exec(s.store(), "INSERT INTO leads(name, phone, import_key) VALUES (?, ?, ?)",
         {"林" + n + "号", "0" + n, "k" + n});
  }
  buildIndex(s.store());
  ASSERT_TRUE(indexAnswers(s.store(), "林"));
  // Short needles 林, 号 and 1, and three-character phrases; the limit of 500 is above the 200
  // leads, so the whole result is compared.
  for (const char* needle : {"林", "号", "1", "林1", "9号"}) {
    LeadListRequest r;
    r.query = needle;
    r.limit = 500;
    Answer scanned = answer(s.store(), r, false);
    Answer indexed = answer(s.store(), r, true);
    EXPECT_EQ(indexed.total, scanned.total) << needle;
    EXPECT_EQ(indexed.ids, scanned.ids) << needle;
  }
}

TEST(SearchIndex, RecoversFromAMissingOrLaggingFile) {
  IndexedStore s;
  ASSERT_TRUE(s.ok());
  seedLeads(s.store(), 30);
  buildIndex(s.store());
  ASSERT_TRUE(searchIndexReady(s.store()));

  // A crash after the database committed but before the index did: the index
  // file is left one write behind.
  s.close();
  // Copying the index before the writes and putting it back afterwards leaves it one generation
  // behind the database, so it must report not ready and scan until it is rebuilt.
  fs::path saved = s.indexFile();
  saved += ".saved";
  fs::copy_file(s.indexFile(), saved);
  s.open();
  writeEverything(s.store());
  ASSERT_TRUE(finishSearchIndexWork(s.store()).ok());
  s.close();
  fs::remove(s.indexFile());  // (MinGW's copy_file cannot overwrite)
  fs::copy_file(saved, s.indexFile());
  s.open();
  EXPECT_FALSE(searchIndexReady(s.store()));
  EXPECT_FALSE(indexAnswers(s.store(), "見積"));
  expectSameAsScan(s.store());  // scanning meanwhile
  ASSERT_TRUE(finishSearchIndexWork(s.store()).ok());
  EXPECT_TRUE(searchIndexReady(s.store()));
  expectSameAsScan(s.store());

  // The file deleted while the program was closed, or replaced by garbage.
  for (const char* damage : {"delete", "garbage"}) {
    s.close();
    fs::remove(s.indexFile());
    if (std::string(damage) == "garbage") {
      std::ofstream(s.indexFile(), std::ios::binary)
          << "not a database at all, not a database at all, not a database";
    }
    s.open();
    EXPECT_FALSE(searchIndexReady(s.store())) << damage;
    ASSERT_TRUE(finishSearchIndexWork(s.store()).ok()) << damage;
    EXPECT_TRUE(searchIndexReady(s.store())) << damage;
    EXPECT_TRUE(indexAnswers(s.store(), "見積")) << damage;
    expectSameAsScan(s.store());
  }
}

TEST(SearchIndex, ClearingAllLeadsRebuildsIt) {
  IndexedStore s;
  ASSERT_TRUE(s.ok());
  seedLeads(s.store(), 30);
  buildIndex(s.store());
  ASSERT_TRUE(indexAnswers(s.store(), "見積"));
  Result<FreeClearPreview> counts = GetFreeClearPreview(s.store());
  ASSERT_TRUE(counts.ok());
  // The preview's counts are passed back to the clearing call along with the scope "all".
  ASSERT_TRUE(ClearFreeLeads(s.store(), "all", counts.value()).ok());
  // The deleted leads' documents would still match: it scans until the rebuild.
  EXPECT_FALSE(searchIndexReady(s.store()));
  expectSameAsScan(s.store());
  ASSERT_TRUE(finishSearchIndexWork(s.store()).ok());
  EXPECT_TRUE(searchIndexReady(s.store()));
  // A new lead is found alone: no document of a deleted lead is left to match.
  ManualLeadInput manual;
  manual.name = "見積 田中商店";
  manual.phone = "03-1234-0001";
  ASSERT_TRUE(s.store().AddManualLead(manual).ok());
  expectSameAsScan(s.store());
}
