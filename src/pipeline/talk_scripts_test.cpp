#include "pipeline/talk_scripts.h"

#include <gtest/gtest.h>

#include "pipeline/validation_cases_test.h"

TEST(TalkScripts, SlotAndLength) {
  const char* bad = "トーク番号または文章の長さが不正です（最大3000文字）";
  struct Case {
    int64_t id;
    std::string body;
    const char* message;
  };
  const Case cases[] = {
      {0, "", nullptr},
      {4, repeat("話", 3000), nullptr},
      {2, "  前後の空白も保存  ", nullptr},
      {5, "x", bad},
      {-1, "x", bad},
      {1, repeat("話", 3001), bad},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(hasOutcome(validateScript(c.id, c.body), c.message)) << c.id;
}
