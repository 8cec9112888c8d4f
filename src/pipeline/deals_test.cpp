#include "pipeline/deals.h"

#include <gtest/gtest.h>

#include <functional>

#include "pipeline/validation_cases_test.h"

TEST(Deals, Validation) {
  const char* badTitle = "案件名は1〜150文字で入力してください";
  const char* badDeal = "案件内容が不正です";
  struct Case {
    std::function<void(DealInput&)> change;
    const char* message;
  };
  const Case cases[] = {
      {[](DealInput&) {}, nullptr},
      {[](DealInput& d) { d.title = "   "; }, badTitle},
      {[](DealInput& d) { d.title = repeat("案", 150); }, nullptr},
      {[](DealInput& d) { d.title = repeat("案", 151); }, badTitle},
      {[](DealInput& d) {
         d.title = "";
         d.stage = "";
       },
       badTitle},  // the title comes first
      {[](DealInput& d) { d.stage = ""; }, badDeal},
      {[](DealInput& d) { d.stage = "検討中"; }, badDeal},
      {[](DealInput& d) { d.amount = -1; }, badDeal},
      {[](DealInput& d) { d.amount = 100000000000; }, nullptr},
      {[](DealInput& d) { d.amount = 100000000001; }, badDeal},
      {[](DealInput& d) { d.memo = repeat("メ", 2000); }, nullptr},
      {[](DealInput& d) { d.memo = repeat("メ", 2001); }, badDeal},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    DealInput d{0, "1", "複合機リース", "見込み", 0, ""};
    cases[i].change(d);
    EXPECT_TRUE(hasOutcome(validateDeal(d), cases[i].message)) << "case " << i;
  }
  for (const std::string& stage : kDealStages) {
    DealInput d{0, "1", "  複合機  ", stage, 0, ""};
    EXPECT_TRUE(validateDeal(d).ok()) << stage;
    EXPECT_EQ(d.title, "複合機");
  }
}
