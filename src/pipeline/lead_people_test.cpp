#include "pipeline/lead_people.h"

#include <gtest/gtest.h>

#include "pipeline/validation_cases_test.h"

TEST(LeadPeople, PersonNames) {
  struct Case {
    std::string name;
    const char* message;
    std::string stored;
  };
  const Case cases[] = {
      {"\xE3\x80\x80山田 太郎 ", nullptr, "山田 太郎"},
      {repeat("山", 150), nullptr, repeat("山", 150)},
      {" " + repeat("山", 150) + "\n", nullptr, repeat("山", 150)},
      {repeat("山", 151), "氏名は150文字以内です", ""},
      {"山田\t太郎", "氏名に制御文字を入力できません", ""},
      {"山田\n太郎", "氏名に制御文字を入力できません", ""},
      {"山田\x7F", "氏名に制御文字を入力できません", ""},
      {"山田\xC2\x85太郎", "氏名に制御文字を入力できません", ""},  // U+0085 inside the name
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    Result<std::string> r = validatePersonName(c.name);
    EXPECT_TRUE(hasOutcome(r, c.message)) << c.name;
    if (r.ok()) {
      EXPECT_EQ(r.value(), c.stored);
    }
  }
}

TEST(LeadPeople, ContactDetailLimitCountsCharactersAfterTrimming) {
  struct Case {
    std::string value;
    const char* message;
  };
  const Case cases[] = {
      {repeat("あ", 512), nullptr},
      {"  " + repeat("あ", 512) + "\xE3\x80\x80", nullptr},
      {repeat("あ", 513), "website は512文字以内で入力してください"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(hasOutcome(validateContactDetail("website", c.value), c.message));
  }
}
