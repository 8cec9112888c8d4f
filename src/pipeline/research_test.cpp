#include "pipeline/research.h"

#include <gtest/gtest.h>

#include <functional>

#include "pipeline/validation_cases_test.h"
#include "storage/scratch_store.h"

namespace {

ResearchSection section(const std::string& id) {
  return ResearchSection{id, "copier", "複合機", {{"field-0001", "現在の業者", "山田事務機"}}};
}

LeadResearch document() {
  LeadResearch doc;
  doc.general_notes = "メモ";
  doc.sections = {section("section-1"), section("section-2")};
  return doc;
}

}  // namespace

TEST(Research, Validation) {
  using Change = std::function<void(LeadResearch&)>;
  struct Case {
    Change change;
    const char* message;
  };
  auto sections = [](size_t n) {
    return [n](LeadResearch& d) {
      d.sections.clear();
      for (size_t i = 0; i < n; ++i) d.sections.push_back(section("section-" + std::to_string(i)));
    };
  };
  auto fields = [](size_t n) {
    return [n](LeadResearch& d) {
      d.sections[0].fields.clear();
      for (size_t i = 0; i < n; ++i) {
        d.sections[0].fields.push_back({"field-" + std::to_string(1000 + i), "項目", ""});
      }
    };
  };
  const Case cases[] = {
      {[](LeadResearch&) {}, nullptr},
      {sections(15), nullptr},
      {sections(16), "商材は15種類以内にしてください"},
      {[](LeadResearch& d) { d.general_notes = repeat("あ", 5000); }, nullptr},
      {[](LeadResearch& d) { d.general_notes = repeat("あ", 5001); },
       "共通メモは5000文字以内にしてください"},
      {[](LeadResearch& d) { d.sections[1].id = "section"; }, "商材の識別子が不正です"},
      {[](LeadResearch& d) { d.sections[1].id = "section 2"; }, "商材の識別子が不正です"},
      {[](LeadResearch& d) { d.sections[1].id = repeat("s", 81); }, "商材の識別子が不正です"},
      {[](LeadResearch& d) { d.sections[1].id = d.sections[0].id; }, "商材の識別子が不正です"},
      {[](LeadResearch& d) { d.sections[0].title = "　 "; }, "商材名は1〜80文字で入力してください"},
      {[](LeadResearch& d) { d.sections[0].title = repeat("題", 81); },
       "商材名は1〜80文字で入力してください"},
      {[](LeadResearch& d) { d.sections[0].product = repeat("品", 81); },
       "商材名は1〜80文字で入力してください"},
      {[](LeadResearch& d) { d.sections[0].product = ""; }, nullptr},
      {fields(30), nullptr},
      {fields(31), "1商材の入力項目は30件以内にしてください"},
      {[](LeadResearch& d) { d.sections[0].fields[0].id = "f\tield-01"; },
       "項目の識別子が不正です"},
      {[](LeadResearch& d) { d.sections[0].fields.push_back(d.sections[0].fields[0]); },
       "項目の識別子が不正です"},
      {[](LeadResearch& d) { d.sections[0].fields[0].label = "   "; },
       "項目名は1〜80文字で入力してください"},
      {[](LeadResearch& d) { d.sections[0].fields[0].label = repeat("項", 81); },
       "項目名は1〜80文字で入力してください"},
      {[](LeadResearch& d) { d.sections[0].fields[0].value = repeat("値", 2500); }, nullptr},
      {[](LeadResearch& d) { d.sections[0].fields[0].value = repeat("値", 2501); },
       "項目ごとの内容は2500文字以内にしてください"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    LeadResearch doc = document();
    cases[i].change(doc);
    EXPECT_TRUE(hasOutcome(validateResearch(doc), cases[i].message)) << "case " << i;
  }
}

TEST(Research, LabelsAreTrimmedAndFieldIdsAreScopedToTheirSection) {
  LeadResearch doc = document();
  doc.sections[0].fields[0].label = " 現在の業者\xE3\x80\x80";
  ASSERT_TRUE(validateResearch(doc).ok());
  EXPECT_EQ(doc.sections[0].fields[0].label, "現在の業者");
  EXPECT_EQ(doc.sections[1].fields[0].id, doc.sections[0].fields[0].id);  // accepted above
}

TEST(Research, DecodingKeepsOrderAndRefusesWrongKinds) {
  Result<LeadResearch> doc = decodeResearch(JSON::parse(
      R"({"lead_id":"7","revision":2,"general_notes":"n","sections":[{"id":"abcdefgh",
          "title":"t","fields":[{"id":"ijklmnop","label":"l","value":"v"}]}]})"));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(researchJSON(doc.value()).dump(),
            R"({"lead_id":"7","revision":2,"updated_at":"","general_notes":"n","sections":[)"
            R"({"id":"abcdefgh","product":"","title":"t","fields":[)"
            R"({"id":"ijklmnop","label":"l","value":"v"}]}]})");
  EXPECT_EQ(researchJSON(decodeResearch(JSON::parse(R"({"sections":null})")).value())["sections"],
            JSON::array());
  struct Case {
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {R"({"sections":{}})", "json: cannot unmarshal object into field sections of type array"},
      {R"({"sections":[{"fields":"x"}]})",
       "json: cannot unmarshal string into field fields of type array"},
      {R"({"sections":[{"fields":[{"value":3}]}]})",
       "json: cannot unmarshal number into field value of type string"},
      {R"({"revision":"1"})", "json: cannot unmarshal string into field revision of type int64"},
  };
  for (const Case& c : cases) EXPECT_TRUE(hasOutcome(decodeResearch(JSON::parse(c.body)), c.error));
}

TEST(Research, AnOversizedDocumentIsRefusedWhole) {
  ScratchStore store("research-size");
  ASSERT_NE(store.get(), nullptr);
  LeadResearch doc;
  for (int s = 0; s < 15; ++s) {
    ResearchSection big = section("section-" + std::to_string(s));
    big.fields.clear();
    for (int f = 0; f < 30; ++f) {
      big.fields.push_back({"field-" + std::to_string(1000 + f), "項目", repeat("値", 100)});
    }
    doc.sections.push_back(std::move(big));
  }
  EXPECT_TRUE(
      hasOutcome(store.get()->SaveResearch("1", doc), "情報収集データは128KB以内にしてください"));
}
