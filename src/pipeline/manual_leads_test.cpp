#include "pipeline/manual_leads.h"

#include <gtest/gtest.h>

#include <functional>

#include "pipeline/validation_cases_test.h"

namespace {

ManualLeadInput company() {
  ManualLeadInput in;
  in.name = "株式会社テスト";
  in.phone = "03-1234-5678";
  return in;
}

}  // namespace

TEST(ManualLeads, TrimmingAndListSourceDefault) {
  ManualLeadInput in = company();
  in.name = "\xE3\x80\x80 株式会社テスト \t";
  in.memo = "\n メモ \n";
  ManualLeadInput trimmed = trimmedManualLead(in);
  EXPECT_EQ(trimmed.name, "株式会社テスト");
  EXPECT_EQ(trimmed.memo, "メモ");
  EXPECT_EQ(trimmed.list_source, "手入力（名刺等）");
  in.list_source = " 展示会 ";
  EXPECT_EQ(trimmedManualLead(in).list_source, "展示会");
}

TEST(ManualLeads, ValidationRefusals) {
  struct Case {
    std::function<void(ManualLeadInput&)> change;
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {[](ManualLeadInput&) {}, nullptr},
      {[](ManualLeadInput& in) { in.name = repeat("社", 200); }, nullptr},
      {[](ManualLeadInput& in) { in.name = repeat("社", 201); },
       "企業名は200文字以内にしてください"},
      {[](ManualLeadInput& in) { in.corporate_number = "1234567890123"; }, nullptr},
      {[](ManualLeadInput& in) { in.corporate_number = "12345678901234"; },
       "法人番号は13文字以内にしてください"},
      {[](ManualLeadInput& in) { in.memo = repeat("あ", 3001); },
       "メモは3000文字以内にしてください"},
      {[](ManualLeadInput& in) { in.email = repeat("a", 255); },
       "メールは254文字以内にしてください"},
      {[](ManualLeadInput& in) { in.list_source = repeat("元", 151); },
       "リスト入手元は150文字以内にしてください"},
      {[](ManualLeadInput& in) { in.fax = "03\xFF"; }, "FAXに不正な文字があります"},
      {[](ManualLeadInput& in) { in.name = ""; }, "企業名・屋号を入力してください"},
      {[](ManualLeadInput& in) {
         in.name = "";
         in.phone = "";
       },
       "企業名・屋号を入力してください"},
      {[](ManualLeadInput& in) { in.phone = ""; },
       "電話番号か住所のどちらかを入力してください（重複防止のため）"},
      {[](ManualLeadInput& in) {
         in.phone = "";
         in.address = "東京都港区";
       },
       nullptr},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ManualLeadInput in = company();
    cases[i].change(in);
    EXPECT_TRUE(hasOutcome(validateManualLead(trimmedManualLead(in)), cases[i].message))
        << "case " << i;
  }
}

TEST(ManualLeads, DecodingRefusesForeignKeysAndWrongTypes) {
  struct Case {
    const char* body;
    const char* error;  // nullptr: decodes
  };
  const Case cases[] = {
      {R"({"name":"a","do_not_call":true,"confirm_possible_duplicate":false})", nullptr},
      {R"({"name":"a","city":"港区"})", R"(json: unknown field "city")"},
      {R"({"name":1})", "json: cannot unmarshal number into field name of type string"},
      {R"({"do_not_call":"yes"})",
       "json: cannot unmarshal string into field do_not_call of type bool"},
      {R"(["a"])", "json: cannot unmarshal array into object"},
      {"null", "json: cannot unmarshal null into object"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(hasOutcome(decodeManualLeadInput(JSON::parse(c.body)), c.error)) << c.body;
  }
}
