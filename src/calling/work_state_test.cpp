#include "calling/work_state.h"

#include <gtest/gtest.h>

namespace {

std::string refusal(const Result<WorkStateRecord>& r) {
  return r.ok() ? "" : r.error().message();
}
std::string refusal(const Result<CheckpointRecord>& r) {
  return r.ok() ? "" : r.error().message();
}

}  // namespace

TEST(ValidateWorkState, ChecksLeadIdCaptureTimeAndSize) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"leadId":"123","client_at":1})", ""},
      {R"({"leadId":"","client_at":1})", ""},
      {R"({"client_at":1})", ""},
      {R"({"leadId":"123456789012345678","client_at":10000000000000000})", ""},
      {R"(null)", "作業状態が不正です"},
      {R"({"leadId":"1234567890123456789","client_at":1})", "架電位置の形式が不正です"},
      {R"({"leadId":"12a","client_at":1})", "架電位置の形式が不正です"},
      {R"({"leadId":12,"client_at":1})", "架電位置の形式が不正です"},
      {R"({"leadId":"１２","client_at":1})", "架電位置の形式が不正です"},
      {R"({"leadId":"1"})", "作業状態の更新日時が不正です"},
      {R"({"client_at":0})", "作業状態の更新日時が不正です"},
      {R"({"client_at":-5})", "作業状態の更新日時が不正です"},
      {R"({"client_at":10000000000000001})", "作業状態の更新日時が不正です"},
      {R"({"client_at":"5"})", "作業状態の更新日時が不正です"},
      {R"({"client_at":1,"x":")" + std::string(1400, '>') + "\"}", "作業状態が大きすぎます"},
  };
  for (const auto& [body, message] : cases) {
    EXPECT_EQ(refusal(validateWorkState(JSON::parse(body))), message) << body.substr(0, 60);
  }
  Result<WorkStateRecord> r = validateWorkState(JSON::parse(R"({"b":"<","client_at":1712.9})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().client_at, 1712);
  EXPECT_EQ(r.value().payload, R"({"b":"\u003c","client_at":1712.9})");
}

TEST(CheckpointFromState, ChecksPositionAndKeepsOnlyItsKeys) {
  auto with = [](const std::string& extra) {
    return R"({"leadId":"7","index":3,"offset":40)" + extra + "}";
  };
  const std::pair<std::string, std::string> cases[] = {
      {with(""), ""},
      {R"({"leadId":"7","index":39,"offset":2000000})", ""},
      {R"({"leadId":"7","index":3.0,"offset":0})", ""},
      {with(R"(,"searchSequence":true,"searchContext":{})"), ""},
      {with(R"(,"searchSequence":false)"), ""},
      {R"({"index":3,"offset":40})", "架電位置を特定できません"},
      {R"({"leadId":"","index":3,"offset":40})", "架電位置を特定できません"},
      {R"({"leadId":7,"index":3,"offset":40})", "架電位置を特定できません"},
      {R"({"leadId":"1234567890123456789","index":3,"offset":40})", "架電位置を特定できません"},
      {R"({"leadId":"7x","index":3,"offset":40})", "架電位置が不正です"},
      {R"({"leadId":"7","index":40,"offset":40})", "位置の形式が不正です"},
      {R"({"leadId":"7","index":1.5,"offset":40})", "位置の形式が不正です"},
      {R"({"leadId":"7","index":-1,"offset":40})", "位置の形式が不正です"},
      {R"({"leadId":"7","offset":40})", "位置の形式が不正です"},
      {R"({"leadId":"7","index":"3","offset":40})", "位置の形式が不正です"},
      {R"({"leadId":"7","index":3,"offset":2000001})", "検索位置が不正です"},
      {R"({"leadId":"7","index":3})", "検索位置が不正です"},
      {with(R"(,"searchSequence":true)"), "検索条件がありません"},
      {with(R"(,"searchSequence":true,"searchContext":null)"), "検索条件がありません"},
      {with(R"(,"searchContext":{"a":{"call-memo":"x"}})"), "メモは作業位置に保存できません"},
      {with(R"(,"view":")" + std::string(9000, 'x') + "\""), ""},  // dropped before the size check
      {with(R"(,"query":")" + std::string(8200, 'x') + "\""), "保存する検索条件が大きすぎます"},
  };
  for (const auto& [body, message] : cases) {
    EXPECT_EQ(refusal(checkpointFromState(JSON::parse(body))), message) << body.substr(0, 70);
  }
  Result<CheckpointRecord> r = checkpointFromState(JSON::parse(
      R"({"view":"x","client_at":5,"leadId":"7","extra":{"call-memo":1},"offset":1,"index":2,)"
      R"("listOffset":9})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().payload,
            R"({"leadId":"7","offset":1,"index":2,"listOffset":9,"client_at":5})");
}
