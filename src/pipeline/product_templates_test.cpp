#include "pipeline/product_templates.h"

#include <gtest/gtest.h>

#include "pipeline/validation_cases_test.h"

TEST(ProductTemplates, Validation) {
  std::vector<std::string> thirty;
  for (int i = 0; i < 30; ++i) thirty.push_back("項目" + std::to_string(i));
  std::vector<std::string> thirtyOne = thirty;
  thirtyOne.push_back("項目30");
  std::string name80 = repeat("名", 80), name81 = repeat("名", 81);
  struct Case {
    std::string name;
    std::vector<std::string> fields;
    const char* message;
  };
  const Case cases[] = {
      {"複合機", {"現在の業者", "月額"}, nullptr},
      {name80, {"a"}, nullptr},
      {name81, {"a"}, "商材名は1〜80文字で指定してください"},
      {" \xE3\x80\x80", {"a"}, "商材名は1〜80文字で指定してください"},
      {"複合機", {}, "共通テンプレートの項目は1〜30件で指定してください"},
      {"複合機", thirty, nullptr},
      {"複合機", thirtyOne, "共通テンプレートの項目は1〜30件で指定してください"},
      {"複合機", {"月額", "月額 "}, "入力項目名は1〜80文字、重複なしで指定してください"},
      {"複合機", {"月額", " "}, "入力項目名は1〜80文字、重複なしで指定してください"},
      {"複合機", {name81}, "入力項目名は1〜80文字、重複なしで指定してください"},
  };
  for (const Case& c : cases) {
    ProductTemplate t{0, c.name, c.fields, 0, ""};
    EXPECT_TRUE(hasOutcome(validateTemplate(t), c.message)) << c.name;
  }
}

TEST(ProductTemplates, NameAndLabelsAreTrimmedInPlace) {
  ProductTemplate t{0, " 複合機 ", {" 現在の業者", "月額\xE3\x80\x80"}, 0, ""};
  ASSERT_TRUE(validateTemplate(t).ok());
  EXPECT_EQ(t.name, "複合機");
  EXPECT_EQ(t.fields, (std::vector<std::string>{"現在の業者", "月額"}));
}
