// Times the lead-details and pipeline routes of a running program against the
// same SQL run directly through the SQLite C interface on the same database file
// (see route_timing.h): a manual entry with its duplicate check over every lead,
// a contact-details edit, a research save and the deal list. Each run of a
// writing case works on its own lead, so both sides do the same work every time.
//
// Usage: bench_pipeline_routes <base-url> <token> <program-pid> <database-file> <repetitions>
// [label]
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "route_timing.h"

#include "calling/lead_records.h"
#include "pipeline/research.h"
#include "util/percent.h"
#include "util/text.h"
#include "util/time_format.h"
#include "util/token.h"

namespace {

using namespace bench;

struct Contacts {
  std::string id, email, fax, website;
};

struct ResearchTarget {
  std::string id;
  int64_t revision = 0;
};

// Leads picked at random before timing, with what the browser would have shown.
class LeadPicker {
 public:
  LeadPicker(const std::string& path, int64_t leadCount) : leadCount_(leadCount) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
  }
  ~LeadPicker() { sqlite3_close(db_); }

  std::vector<Contacts> contacts(size_t n) {
    std::vector<Contacts> out;
    while (out.size() < n) {
      std::string id = next();
      std::vector<std::string> row =
          texts("SELECT email, fax, website FROM leads WHERE id = " + id);
      if (row.size() == 3) out.push_back({id, row[0], row[1], row[2]});
    }
    return out;
  }

  std::vector<ResearchTarget> research(size_t n) {
    std::vector<ResearchTarget> out;
    while (out.size() < n) {
      std::string id = next();
      std::vector<std::string> row =
          texts("SELECT coalesce((SELECT revision FROM lead_research WHERE lead_id = " + id +
                "), 0) FROM leads WHERE id = " + id);
      if (row.size() == 1) out.push_back({id, std::stoll(row[0])});
    }
    return out;
  }

 private:
  std::string next() {
    return std::to_string(std::uniform_int_distribution<int64_t>(1, leadCount_)(rng_));
  }

  std::vector<std::string> texts(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    std::vector<std::string> row;
    if (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        row.push_back(t ? reinterpret_cast<const char*>(t) : "");
      }
    }
    sqlite3_finalize(st);
    return row;
  }

  sqlite3* db_ = nullptr;
  int64_t leadCount_;
  std::mt19937 rng_{11};
};

// What the research panel saves: three product sections of four fields each.
LeadResearch researchDocument(int64_t revision, int rep) {
  LeadResearch doc;
  doc.revision = revision;
  doc.general_notes = "決裁者は社長。来期の予算で検討 " + std::to_string(rep);
  const char* titles[] = {"複合機", "UTM・セキュリティ", "回線"};
  for (int s = 0; s < 3; ++s) {
    ResearchSection section{
        "5d1f9c2e-0000-4000-8000-00000000000" + std::to_string(s), "preset", titles[s], {}};
    for (int f = 0; f < 4; ++f) {
      section.fields.push_back({"9a7b3c1d-0000-4000-8000-0000000000" + std::to_string(10 + f),
                                "項目" + std::to_string(f), "山田事務機 月額3万円 リース残2年"});
    }
    doc.sections.push_back(std::move(section));
  }
  return doc;
}

// A company that matches no stored name or number, so the check scans every lead.
Lead newCompany(const std::string& side, int rep) {
  Lead l;
  l.name = "ベンチ新規商事" + side + std::to_string(rep) + "-" + newToken().substr(0, 8);
  l.phone = "0120-" + std::to_string(1000000 + rep) + (side == "h" ? "-1" : "-2");  // 13 digits
  l.address = "東京都千代田区丸の内1-1";
  l.status = kStatusNotCalled;
  l.list_source = "手入力（名刺等）";
  l.import_key = importKey(l.name, l.phone, l.address);
  return l;
}

}  // namespace

int main(int argc, char** argv) {
  RunArgs args = parseRunArgs(argc, argv);
  ApiClient api(args);
  const std::string& dbPath = args.database;
  int reps = args.reps;
  DirectDB db(dbPath);

  auto get = [&](const std::string& path) { api.get(path); };
  auto postJSON = [&](const std::string& path, const JSON& body, int status) {
    api.expect("POST", path, body.dump(), status);
  };

  size_t runs = static_cast<size_t>(reps) + 2;  // the warm-up runs too
  LeadPicker picker(dbPath, db.run("SELECT max(id) FROM leads"));
  std::vector<Contacts> httpContacts = picker.contacts(runs), sqlContacts = picker.contacts(runs);
  std::vector<ResearchTarget> httpResearch = picker.research(runs),
                              sqlResearch = picker.research(runs);

  const std::string stage = "商談中";
  // As Deals: the page of deals sorted alone, then joined with its leads.
  auto dealList = [](const std::string& where) {
    return "SELECT d.id, d.lead_id, l.name, d.title, d.stage, d.amount, d.memo, d.updated_at "
           "FROM (SELECT * FROM deals d" +
           where +
           " ORDER BY d.updated_at DESC, d.id DESC LIMIT 100) d JOIN leads l ON l.id = d.lead_id "
           "ORDER BY d.updated_at DESC, d.id DESC";
  };

  std::vector<Case> cases = {
      {"GET /api/config  (no database: the floor)", [&](int) { get("/api/config"); }, [&](int) {}},
      {"POST /api/leads/manual  (scan of every lead)",
       [&](int rep) {
         Lead l = newCompany("h", rep);
         postJSON("/api/leads/manual",
                  {{"name", l.name}, {"phone", l.phone}, {"address", l.address}}, 201);
       },
       [&](int rep) {
         // As AddManualLead: both duplicate checks, the insert, its id and its source.
         Lead l = newCompany("s", rep);
         db.exec("BEGIN IMMEDIATE");
         db.run("SELECT count(*) FROM leads WHERE import_key = ?", {l.import_key});
         db.run("SELECT name, phone FROM leads ORDER BY id");
         db.run(kInsertLeadSQL, insertLeadParams(l));
         int64_t id = db.run("SELECT id FROM leads WHERE import_key = ?", {l.import_key});
         db.run(
             "INSERT OR IGNORE INTO lead_import_sources(lead_id, source_name, acquired_on, "
             "imported_at) VALUES (?, ?, '', ?)",
             {id, l.list_source, nowISO()});
         db.exec("COMMIT");
       }},
      {"POST /api/contact-details  (one field)",
       [&](int rep) {
         const Contacts& c = httpContacts[static_cast<size_t>(rep)];
         JSON shown = {{"email", c.email}, {"fax", c.fax}, {"website", c.website}};
         JSON wanted = shown;
         wanted["email"] = "bench-h" + std::to_string(rep) + "@example.jp";
         postJSON("/api/contact-details",
                  {{"lead_id", c.id}, {"expected", shown}, {"next", wanted}}, 200);
       },
       [&](int rep) {
         // As SaveContactDetails: the lead, then the column and its history row.
         const Contacts& c = sqlContacts[static_cast<size_t>(rep)];
         std::string email = "bench-s" + std::to_string(rep) + "@example.jp";
         db.run(std::string("SELECT ") + kLeadColumns + " FROM leads WHERE id = ? LIMIT 1", {c.id});
         db.exec("BEGIN IMMEDIATE");
         db.run("UPDATE leads SET email = ? WHERE id = ?", {email, c.id});
         db.run(
             "INSERT INTO lead_field_changes(lead_id, field_name, old_value, new_value, origin, "
             "changed_at) VALUES (?, ?, ?, ?, ?, ?)",
             {c.id, "email", c.email, email, "画面入力", nowISO()});
         db.exec("COMMIT");
       }},
      {"PUT /api/research/<id>  (3 sections)",
       [&](int rep) {
         const ResearchTarget& t = httpResearch[static_cast<size_t>(rep)];
         std::string path = "/api/research/" + t.id;
         api.expect("PUT", path, researchJSON(researchDocument(t.revision, rep)).dump(), 200);
       },
       [&](int rep) {
         // As SaveResearch: the lead, the stored row, then the new row.
         const ResearchTarget& t = sqlResearch[static_cast<size_t>(rep)];
         LeadResearch doc = researchDocument(0, rep);
         std::string payload = researchJSON(doc).dump();
         db.exec("BEGIN IMMEDIATE");
         db.run("SELECT count(*) FROM leads WHERE id = ?", {t.id});
         db.run("SELECT revision, updated_at, payload FROM lead_research WHERE lead_id = ?",
                {t.id});
         db.run(
             "INSERT INTO lead_research(lead_id, revision, updated_at, payload) VALUES (?, ?, ?, "
             "?) "
             "ON CONFLICT(lead_id) DO UPDATE SET revision = excluded.revision, "
             "updated_at = excluded.updated_at, payload = excluded.payload",
             {t.id, t.revision + 1, nowISOFraction(), payload});
         db.exec("COMMIT");
       }},
      {"GET /api/deals", [&](int) { get("/api/deals"); },
       [&](int) {
         db.run("SELECT count(*) FROM deals d");
         db.run(dealList(""));
       }},
      {"GET /api/deals?stage=商談中", [&](int) { get("/api/deals?stage=" + queryEscape(stage)); },
       [&](int) {
         db.run("SELECT count(*) FROM deals d WHERE d.stage = ?", {stage});
         db.run(dealList(" WHERE d.stage = ?"), {stage});
       }},
  };
  runCases(cases, reps, args.pid, args.label);
  return 0;
}
