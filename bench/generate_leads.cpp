// Fills a fresh database with N realistic leads for the benchmarks: Japanese
// company names and addresses, phone numbers in the separators operators type,
// a spread of statuses, industries and list sources, callbacks and appointments,
// about three calls per lead, import sources, some research notes and corrected
// contact details, deals in every stage with planned and done visits (some
// corrected, with their edit history), and a few product templates. The content
// is the same for a given N, except that time stamps are placed around the
// moment of generation. The file is written under a temporary name and renamed
// when complete, so an interrupted run never leaves a half-filled cache behind.
//
// Usage: generate_leads <N> <output.sqlite3>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "calling/dnc_index.h"
#include "pipeline/deals.h"
#include "pipeline/research.h"
#include "pipeline/sales_visits.h"
#include "storage/schema.h"
#include "storage/store.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kFamilies = {
    "山田", "田中", "佐藤", "鈴木", "高橋", "伊藤", "渡辺", "中村", "小林", "加藤",
    "吉田", "山本", "松本", "井上", "木村", "林",   "清水", "山口", "斎藤", "森",
    "池田", "橋本", "阿部", "石川", "前田", "藤田", "小川", "岡田", "後藤", "長谷川"};
const std::vector<std::string> kPlaces = {"東京", "大阪", "名古屋", "横浜", "札幌", "福岡", "神戸",
                                          "京都", "仙台", "広島",   "湘南", "北陸", "関西", "中央",
                                          "日本", "東洋", "新光",   "大和", "富士", "三協"};
const std::vector<std::string> kTrades = {"商事",         "工業",
                                          "建設",         "不動産",
                                          "物産",         "電機",
                                          "興業",         "運輸",
                                          "食品",         "製作所",
                                          "設計",         "技研",
                                          "システム",     "ホールディングス",
                                          "産業",         "印刷",
                                          "精工",         "薬局",
                                          "歯科",         "クリニック",
                                          "美容室",       "整骨院",
                                          "会計事務所",   "リフォーム",
                                          "保険サービス", "ソリューションズ"};
const std::vector<std::string> kForms = {"株式会社", "有限会社", "合同会社", ""};
const std::vector<std::string> kIndustries = {
    "建設業", "製造業", "卸売業",  "小売業",   "飲食業", "不動産業",   "運輸業",     "情報通信業",
    "医療",   "歯科",   "美容",    "士業",     "教育",   "介護",       "宿泊業",     "広告",
    "印刷",   "IT",     "Web制作", "人材派遣", "物流",   "自動車販売", "保険代理店", "清掃"};
const std::vector<std::string> kSources = {"2024年度 東京都 建設業リスト",
                                           "2024年度 大阪府 製造業リスト",
                                           "展示会名刺 2025春",
                                           "Web問い合わせ",
                                           "商工会議所名簿",
                                           "タウンページ抽出 関東",
                                           "タウンページ抽出 関西",
                                           "紹介リスト",
                                           "既存顧客 休眠",
                                           "医療機関リスト 2025",
                                           "飲食店リスト 福岡",
                                           "士業リスト",
                                           "介護事業所リスト",
                                           "求人媒体掲載企業",
                                           "新設法人リスト 2025-03"};
struct Prefecture {
  std::string name;
  std::vector<std::string> cities;
  std::string area;  // the area code of its main city
};
const std::vector<Prefecture> kPrefectures = {
    {"東京都", {"新宿区", "渋谷区", "港区", "千代田区", "中央区", "品川区", "世田谷区"}, "03"},
    {"大阪府", {"大阪市北区", "大阪市中央区", "堺市", "豊中市"}, "06"},
    {"神奈川県", {"横浜市西区", "横浜市中区", "川崎市", "藤沢市"}, "045"},
    {"愛知県", {"名古屋市中区", "名古屋市中村区", "豊田市"}, "052"},
    {"北海道", {"札幌市中央区", "旭川市"}, "011"},
    {"福岡県", {"福岡市博多区", "北九州市"}, "092"},
    {"兵庫県", {"神戸市中央区", "姫路市"}, "078"},
    {"京都府", {"京都市下京区", "宇治市"}, "075"},
    {"宮城県", {"仙台市青葉区"}, "022"},
    {"広島県", {"広島市中区", "福山市"}, "082"}};
const std::vector<std::string> kTowns = {"本町", "栄町", "中町", "緑町", "旭町",   "東町",
                                         "西町", "南町", "北町", "幸町", "桜木町", "錦町"};
const std::vector<std::string> kFinalResults = {"不通",       "留守電", "受付NG",
                                                "担当者不在", "再架電", "見込みあり",
                                                "アポ取得",   "対象外", "架電禁止"};
const std::vector<int> kFinalWeights = {25, 17, 17, 13, 8, 7, 4, 6, 3};
const std::vector<std::string> kEarlierResults = {"不通", "留守電", "担当者不在", "受付NG"};
const std::vector<std::string> kMemos = {"担当者不在のため後日かけ直し",
                                         "受付で断られた。資料送付なら可とのこと",
                                         "社長が興味あり、来週再度連絡",
                                         "留守電にメッセージを残した",
                                         "現在は他社と契約中。更新時期は来年春",
                                         "番号が使われていない可能性あり",
                                         "経理部長につないでもらえた。見積もり希望",
                                         "折り返し待ち",
                                         "営業電話お断りとのこと",
                                         "コピー機のリース更新を検討中",
                                         "Webサイトのリニューアルに関心あり",
                                         "担当の田中様は午後在席",
                                         "来月の展示会で会う約束",
                                         "訪問アポ取得。会議室を予約済み",
                                         ""};
const std::vector<std::string> kContacts = {"田中様",        "総務部 佐藤様", "経理 鈴木様",
                                            "高橋社長",      "伊藤部長",      "店長 渡辺様",
                                            "事務長 中村様", "Smith様"};
const std::vector<std::string> kDoneResults = {"継続商談", "見積提出", "受注", "失注", "保留"};
const std::vector<int> kDoneWeights = {35, 25, 20, 12, 8};
const std::vector<int> kStageWeights = {30, 30, 15, 15, 10};  // in kDealStages order
const std::vector<std::string> kDealTitles = {"複合機リース提案", "UTM導入",         "光回線切替",
                                              "Web集客支援",      "電気料金見直し",  "勤怠システム",
                                              "防犯カメラ設置",   "ホームページ制作"};
const std::vector<std::string> kVisitMemos = {"先方の課題をヒアリング", "デモを実施。反応良好",
                                              "決裁者同席で見積説明",   "競合と比較検討中",
                                              "契約書を取り交わした",   ""};
const std::vector<std::string> kNextActions = {"見積書を送付", "再訪問で詳細説明", "稟議の結果待ち",
                                               "導入日程の調整", ""};
// Research sections as the browser makes them from its presets: a product, a
// title and labelled fields.
struct ResearchPreset {
  std::string product, title;
  std::vector<std::string> labels;
};
const std::vector<ResearchPreset> kResearchPresets = {
    {"copier", "複合機", {"現在の業者", "リース残期間", "月額", "カウンター料金"}},
    {"security", "UTM・セキュリティ", {"導入製品", "保守期限", "担当部署"}},
    {"line", "回線", {"回線種別", "契約会社", "月額"}},
    {"web", "Web集客", {"サイト制作会社", "更新頻度", "問い合わせ数/月", "広告出稿"}},
    {"power", "電気", {"契約電力会社", "月額", "契約種別"}}};

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return range(0, 99) < percent; }
  const std::string& pick(const std::vector<std::string>& v) {
    return v[static_cast<size_t>(range(0, static_cast<int>(v.size()) - 1))];
  }
  size_t weighted(const std::vector<int>& weights) {
    std::discrete_distribution<size_t> d(weights.begin(), weights.end());
    return d(rng_);
  }
  std::string hex(size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) out.push_back(kHex[range(0, 15)]);
    return out;
  }

 private:
  std::mt19937_64 rng_;
};

std::string pad(long long v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// Local YYYY-MM-DDTHH:MM at `now` shifted by `minutes`.
std::string localMinute(std::time_t now, long long minutes) {
  std::time_t t = now + minutes * 60;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M", &tm);
  return buf;
}

// Local YYYY-MM-DDTHH:MM:SS+09:00 at `now` shifted by `seconds`.
std::string localStamp(std::time_t now, long long seconds) {
  std::time_t t = now + seconds;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[48];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  out += off < 0 ? '-' : '+';
  off = off < 0 ? -off : off;
  return out + pad(off / 3600, 2) + ":" + pad((off % 3600) / 60, 2);
}

// The subscriber part of lead i's number: a bijection of i onto 8 digits, so
// numbers do not repeat however many leads are made.
std::string subscriber(long long i) {
  return pad((i * 7919LL + 12345678LL) % 100000000LL, 8);
}

std::string phoneFor(Generator& g, long long i, const std::string& area) {
  if (g.chance(1)) return "";
  std::string sub = subscriber(i);
  bool mobile = g.chance(10);
  std::string a = mobile ? (g.chance(50) ? "090" : "080") : area;
  // Landlines: area code + local part = 10 digits; mobiles 11.
  std::string local = mobile ? sub : sub.substr(a.size() - 2);
  std::string head = local.substr(0, local.size() - 4);
  std::string tail = local.substr(local.size() - 4);
  switch (g.range(0, 9)) {
    case 0:
      return "(" + a + ")" + head + "-" + tail;
    case 1:
      return a + head + tail;
    case 2:
      return a + " " + head + " " + tail;
    case 3:
      return a + "." + head + "." + tail;
    case 4:
      return "+81-" + a.substr(1) + "-" + head + "-" + tail;
    default:
      return a + "-" + head + "-" + tail;
  }
}

struct Statements {
  Statement lead, call, source, research, deal, visit, visitHistory, fieldChange;
};

Statement prepared(NativeConn& db, const char* sql) {
  Result<Statement> s = db.prepare(sql);
  if (!s.ok()) {
    std::fprintf(stderr, "prepare: %s\n", s.error().message().c_str());
    std::exit(1);
  }
  return std::move(s.value());
}

void run(Statement& s, const Params& p) {
  Status b = s.bind(p);
  Result<bool> r = b.ok() ? s.step() : Result<bool>(b.error());
  if (!r.ok()) {
    std::fprintf(stderr, "insert: %s\n", r.error().message().c_str());
    std::exit(1);
  }
}

void exec(NativeConn& db, const char* sql) {
  Result<int64_t> r = db.Exec(sql);
  if (!r.ok()) {
    std::fprintf(stderr, "%s: %s\n", sql, r.error().message().c_str());
    std::exit(1);
  }
}

struct Counts {
  long long calls = 0, deals = 0, visits = 0;
};

void addCalls(Generator& g, Statements& st, long long leadId, const std::string& finalResult,
              const std::string& finalMemo, const std::string& contact, const std::string& callback,
              const std::string& appointment, std::time_t now, Counts& counts) {
  int n = g.range(1, 9);
  std::vector<long long> ages;  // seconds before now, oldest first
  for (int k = 0; k < n; ++k) ages.push_back(g.range(0, 365 * 24 * 3600));
  std::sort(ages.rbegin(), ages.rend());
  for (int k = 0; k < n; ++k) {
    bool last = k == n - 1;
    const std::string& result = last ? finalResult : g.pick(kEarlierResults);
    run(st.call,
        {g.hex(48), leadId, localStamp(now, -ages[k]), result, last ? finalMemo : g.pick(kMemos),
         last ? callback : "", last ? appointment : "", last ? contact : "", g.hex(32)});
  }
  counts.calls += n;
}

// Local time with a fraction of a second and the offset, as visits and research store it.
std::string fractionStamp(Generator& g, std::time_t now, long long seconds) {
  std::string whole = localStamp(now, seconds);
  size_t offset = whole.find_first_of("+-Z", 19);
  std::string fraction = std::to_string(g.range(1, 99999) * 10 + g.range(1, 9));  // no trailing 0
  return whole.substr(0, offset) + "." + fraction + whole.substr(offset);
}

// A research document of one to three product sections.
std::string researchPayload(Generator& g) {
  LeadResearch doc;
  doc.general_notes = "複合機は" + g.pick(kPlaces) + "リースで契約中。月額3万円";
  for (int s = g.range(1, 3); s > 0; --s) {
    const ResearchPreset& preset = kResearchPresets[static_cast<size_t>(g.range(0, 4))];
    ResearchSection section{
        g.hex(8) + "-" + g.hex(4) + "-" + g.hex(4) + "-" + g.hex(4) + "-" + g.hex(12),
        preset.product,
        preset.title,
        {}};
    for (const std::string& label : preset.labels) {
      section.fields.push_back(
          {g.hex(36), label, g.chance(70) ? g.pick(kFamilies) + "事務機" : ""});
    }
    doc.sections.push_back(std::move(section));
  }
  return researchJSON(doc).dump();
}

// A visit of the deal: planned (result 未実施, no actual time) or done (an actual
// time and a final result). Some were corrected once or twice, each correction
// leaving the replaced version in the edit history as the program writes it.
void addVisit(Generator& g, Statements& st, NativeConn& db, long long dealId, long long leadId,
              std::time_t now) {
  SalesVisit v;
  v.deal_id = dealId;
  v.lead_id = std::to_string(leadId);
  v.appointment_owner = g.pick(kFamilies);
  v.visit_owner = g.pick(kFamilies);
  long long plannedAt = g.range(-120 * 1440, 30 * 1440);
  v.scheduled_at = localMinute(now, plannedAt);
  bool done = plannedAt < 0 && g.chance(80);
  v.visited_at = done ? localMinute(now, plannedAt + g.range(0, 120)) : "";
  v.result = done ? kDoneResults[g.weighted(kDoneWeights)] : "未実施";
  v.memo = done ? g.pick(kVisitMemos) : "";
  v.next_action = g.pick(kNextActions);
  v.next_at = v.next_action.empty() ? "" : localMinute(now, g.range(1, 30) * 1440);
  v.created_at = fractionStamp(g, now, plannedAt * 60 - 7 * 86400);
  int corrections = g.chance(30) ? g.range(1, 2) : 0;
  v.revision = 1 + corrections;
  v.updated_at = corrections ? fractionStamp(g, now, plannedAt * 60 + 3600) : v.created_at;
  run(st.visit,
      {dealId, leadId, v.appointment_owner, v.visit_owner, v.scheduled_at, v.visited_at, v.result,
       v.memo, v.next_action, v.next_at, v.created_at, v.updated_at, v.revision});
  long long visitId = sqlite3_last_insert_rowid(db.handle());
  SalesVisit old = v;
  old.id = visitId;
  for (int r = 1; r <= corrections; ++r) {
    old.revision = r;
    old.memo = r == 1 ? "" : v.memo;
    run(st.visitHistory,
        {visitId, r, salesVisitJSON(old).dump(), fractionStamp(g, now, plannedAt * 60 + r * 60)});
  }
}

void addDeal(Generator& g, Statements& st, long long leadId, NativeConn& db, std::time_t now,
             Counts& counts) {
  run(st.deal,
      {leadId, g.pick(kDealTitles), kDealStages[g.weighted(kStageWeights)], g.range(10, 500) * 1000,
       "見積り提出済み。決裁は月末", localStamp(now, -g.range(0, 90 * 86400))});
  long long dealId = sqlite3_last_insert_rowid(db.handle());
  ++counts.deals;
  for (int v = g.range(1, 3); v > 0; --v) {
    addVisit(g, st, db, dealId, leadId, now);
    ++counts.visits;
  }
}

// Contact details corrected on screen earlier, with their history rows.
void addFieldChanges(Generator& g, Statements& st, long long leadId, long long i, std::time_t now) {
  std::string changedAt = localStamp(now, -g.range(1, 200) * 86400LL);
  run(st.fieldChange,
      {leadId, "email", "", "info" + std::to_string(i) + "@example.co.jp", "画面入力", changedAt});
  if (g.chance(30)) {
    run(st.fieldChange,
        {leadId, "contact_name", "", g.pick(kContacts), "テレアポ画面手入力", changedAt});
  }
}

void addLead(Generator& g, Statements& st, NativeConn& db, long long i, std::time_t now,
             Counts& counts) {
  const Prefecture& pref = kPrefectures[static_cast<size_t>(g.range(0, 9))];
  std::string core = (g.chance(60) ? g.pick(kFamilies) : g.pick(kPlaces)) + g.pick(kTrades);
  const std::string& form = g.pick(kForms);
  std::string name = g.chance(70) ? form + core : core + form;
  std::string city = g.pick(pref.cities);
  std::string address = pref.name + city + g.pick(kTowns) + std::to_string(g.range(1, 5)) + "-" +
                        std::to_string(g.range(1, 30)) + "-" + std::to_string(g.range(1, 20));
  std::string phone = phoneFor(g, i, pref.area);
  std::string industry = g.chance(5) ? "" : g.pick(kIndustries);
  if (!industry.empty() && g.chance(2)) industry = " " + industry + " ";
  std::string source = g.chance(5) ? "" : g.pick(kSources);

  bool called = g.chance(60);
  std::string status = called ? kFinalResults[g.weighted(kFinalWeights)] : "未架電";
  std::string memo = called ? g.pick(kMemos) : "";
  std::string contact = (called && g.chance(30)) || g.chance(5) ? g.pick(kContacts) : "";
  std::string callback, appointment;
  if (status == "再架電" || (status == "担当者不在" && g.chance(30)) || g.chance(2)) {
    callback = localMinute(now, g.range(-30 * 1440, 30 * 1440));
  }
  if (status == "アポ取得") appointment = localMinute(now, g.range(-30 * 1440, 60 * 1440));

  run(st.lead,
      {name,
       g.chance(20) ? core : "",
       phone,
       industry,
       address,
       city,
       contact,
       status,
       memo,
       callback,
       appointment,
       status == "架電禁止" ? 1 : 0,
       importKey(name, phone, address),
       g.chance(50) ? g.pick(kFamilies) + " " + g.pick(kFamilies) : "",
       g.chance(20) ? "090-" + subscriber(i * 3).substr(0, 4) + "-" + subscriber(i).substr(4) : "",
       g.chance(30) ? "info" + std::to_string(i) + "@example.co.jp" : "",
       g.chance(20) ? phone : "",
       g.chance(30) ? "https://www.example" + std::to_string(i) + ".co.jp/" : "",
       g.chance(40) ? pad(1000000000000LL + i * 37, 13) : "",
       source,
       source.empty() ? "" : "2025-0" + std::to_string(g.range(1, 9)) + "-01"});
  long long leadId = sqlite3_last_insert_rowid(db.handle());
  std::string imported = localStamp(now, -g.range(30, 400) * 86400LL);
  if (!source.empty()) run(st.source, {leadId, source, "2025-01-01", imported});
  if (g.chance(10)) run(st.source, {leadId, g.pick(kSources), "2024-10-01", imported});
  if (called) {
    addCalls(g, st, leadId, status, memo, contact, callback, appointment, now, counts);
  }
  if (g.chance(3)) {
    run(st.research, {leadId, g.range(1, 4), fractionStamp(g, now, -86400), researchPayload(g)});
  }
  if (g.chance(5)) addFieldChanges(g, st, leadId, i, now);
  if (status == "アポ取得" || g.chance(1)) addDeal(g, st, leadId, db, now, counts);
}

// The shared product templates an office builds up from its research sections.
void addTemplates(NativeConn& db, std::time_t now) {
  for (const ResearchPreset& preset : kResearchPresets) {
    Result<int64_t> r = db.Exec(
        "INSERT INTO product_templates(name, fields, revision, updated_at) VALUES (?, ?, 2, ?)",
        {preset.title + "（標準）", JSON(preset.labels).dump(), localStamp(now, -30 * 86400)});
    if (!r.ok()) {
      std::fprintf(stderr, "template: %s\n", r.error().message().c_str());
      std::exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <N> <output.sqlite3>\n", argv[0]);
    return 2;
  }
  long long n = std::atoll(argv[1]);
  fs::path out = fs::absolute(argv[2]);
  fs::path work = out.parent_path() / (".generate-" + std::to_string(::getpid()));
  fs::remove_all(work);
  auto t0 = std::chrono::steady_clock::now();
  {
    Result<std::unique_ptr<Store>> opened = Store::NewStore(work);
    if (!opened.ok()) {
      std::fprintf(stderr, "%s\n", opened.error().message().c_str());
      return 1;
    }
    Store& store = *opened.value();
    if (!InitV03(store).ok() || !InitV084(store).ok() || !InitV086(store).ok()) {
      std::fprintf(stderr, "schema upgrade failed\n");
      return 1;
    }
    NativeConn& db = store.db;
    // A throw-away file being filled: no journal while loading (the write-ahead
    // log would hold a second copy of everything), back to WAL at the end.
    exec(db, "PRAGMA journal_mode=OFF");
    exec(db, "PRAGMA synchronous=OFF");
    exec(db, "PRAGMA cache_size=-1000000");
    exec(db, "BEGIN");
    Statements st{
        prepared(
            db,
            "INSERT INTO leads(name, trade_name, phone, industry, address, city, "
            "contact_name, status, memo, callback_at, appointment_at, do_not_call, import_key, "
            "representative_name, representative_mobile, email, fax, website, "
            "corporate_number, list_source, list_acquired_on) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
        prepared(db,
                 "INSERT INTO calls(id, lead_id, called_at, result, memo, callback_at, "
                 "appointment_at, contact_name, idempotency_key) VALUES (?,?,?,?,?,?,?,?,?)"),
        prepared(db,
                 "INSERT OR IGNORE INTO lead_import_sources(lead_id, source_name, acquired_on, "
                 "imported_at) VALUES (?,?,?,?)"),
        prepared(db,
                 "INSERT INTO lead_research(lead_id, revision, updated_at, payload) "
                 "VALUES (?,?,?,?)"),
        prepared(db,
                 "INSERT INTO deals(lead_id, title, stage, amount, memo, updated_at) "
                 "VALUES (?,?,?,?,?,?)"),
        prepared(db,
                 "INSERT INTO sales_visits(deal_id, lead_id, appointment_owner, visit_owner, "
                 "scheduled_at, visited_at, result, memo, next_action, next_at, created_at, "
                 "updated_at, revision) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"),
        prepared(db,
                 "INSERT INTO sales_visit_edit_history(visit_id, old_revision, old_payload, "
                 "changed_at) VALUES (?,?,?,?)"),
        prepared(db,
                 "INSERT INTO lead_field_changes(lead_id, field_name, old_value, new_value, "
                 "origin, changed_at) VALUES (?,?,?,?,?,?)")};
    Generator g(20250401);
    std::time_t now = std::time(nullptr);
    Counts counts;
    for (long long i = 1; i <= n; ++i) addLead(g, st, db, i, now, counts);
    addTemplates(db, now);
    // The do-not-call index as start-up would rebuild it.
    Status indexed = refillDNCIndexLocked(db);
    if (!indexed.ok()) {
      std::fprintf(stderr, "%s\n", indexed.error().message().c_str());
      return 1;
    }
    exec(db, "COMMIT");
    exec(db, "PRAGMA journal_mode=WAL");
    std::fprintf(stderr, "generated %lld leads, %lld calls, %lld deals, %lld visits in %.1f s\n", n,
                 counts.calls, counts.deals, counts.visits,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  fs::rename(work / "kestova.sqlite3", out);
  fs::remove_all(work);
  return 0;
}
