#include "pipeline/sales_visits.h"

#include <gtest/gtest.h>

#include <functional>

#include "pipeline/validation_cases_test.h"

namespace {

SalesVisit plannedVisit() {
  SalesVisit v;
  v.deal_id = 1;
  v.scheduled_at = "2025-04-10T14:00";
  v.result = "未実施";
  return v;
}

}  // namespace

TEST(SalesVisits, Validation) {
  using Change = std::function<void(SalesVisit&)>;
  struct Case {
    Change change;
    const char* message;
  };
  auto done = [](const char* result) {
    return [result](SalesVisit& v) {
      v.visited_at = "2025-04-10T15:00";
      v.result = result;
    };
  };
  const Case cases[] = {
      {[](SalesVisit&) {}, nullptr},
      {done("受注"), nullptr},
      {[&done](SalesVisit& v) {
         v.scheduled_at = "";
         done("失注")(v);
       },
       nullptr},
      {[](SalesVisit& v) { v.deal_id = 0; }, "案件・訪問IDが不正です"},
      {[](SalesVisit& v) { v.id = -1; }, "案件・訪問IDが不正です"},
      {[](SalesVisit& v) { v.scheduled_at = "2025-02-30T10:00"; }, "日時を正しく指定してください"},
      {[](SalesVisit& v) { v.scheduled_at = "2025-04-10T9:00"; }, "日時を正しく指定してください"},
      {[](SalesVisit& v) { v.next_at = "2025-04-10T10:00:00"; }, "日時を正しく指定してください"},
      {[](SalesVisit& v) { v.next_at = "2025-04-11T10:00"; }, nullptr},
      {[](SalesVisit& v) { v.result = "成約"; }, "訪問結果が不正です"},
      {[](SalesVisit& v) { v.result = ""; }, "訪問結果が不正です"},
      {[](SalesVisit& v) { v.result = "受注"; },
       "訪問結果を確定する場合は訪問実施日時を入力してください"},
      {done("未実施"), "訪問実施後の結果を選択してください"},
      {[](SalesVisit& v) { v.scheduled_at = ""; },
       "訪問予定日時または訪問実施日時を入力してください"},
      {[](SalesVisit& v) { v.appointment_owner = repeat("担", 100); }, nullptr},
      {[](SalesVisit& v) { v.appointment_owner = repeat("担", 101); },
       "入力文字数が上限を超えています"},
      {[](SalesVisit& v) { v.visit_owner = repeat("担", 101); }, "入力文字数が上限を超えています"},
      {[](SalesVisit& v) { v.memo = repeat("メ", 5000); }, nullptr},
      {[](SalesVisit& v) { v.memo = repeat("メ", 5001); }, "入力文字数が上限を超えています"},
      {[](SalesVisit& v) { v.next_action = repeat("次", 1001); }, "入力文字数が上限を超えています"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SalesVisit v = plannedVisit();
    cases[i].change(v);
    EXPECT_TRUE(hasOutcome(validateSalesVisit(v), cases[i].message)) << "case " << i;
  }
  for (const std::string& result : kVisitResults) {
    if (result == "未実施") continue;
    SalesVisit v = plannedVisit();
    done(result.c_str())(v);
    EXPECT_TRUE(validateSalesVisit(v).ok()) << result;
  }
}

TEST(SalesVisits, RecordRoundTripsThroughItsJSON) {
  SalesVisit v = plannedVisit();
  v.id = 3;
  v.lead_id = "12";
  v.memo = "<b>&";
  v.created_at = "2025-04-01T10:00:00.5+09:00";
  v.revision = 2;
  JSON j = salesVisitJSON(v);
  EXPECT_EQ(j.begin().key(), "id");
  EXPECT_EQ((--j.end()).key(), "revision");
  Result<SalesVisit> back = decodeSalesVisit(j);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(salesVisitJSON(back.value()), j);
}
