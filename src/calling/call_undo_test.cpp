#include "calling/call_undo.h"

#include <gtest/gtest.h>

#include "calling/call_recording.h"
#include "storage/scratch_store.h"

namespace {

// The window is measured on the clock RecentSaves is given: a save can be
// undone up to the window's end and not a moment later.
TEST(UndoCall, OnlyWithinTheWindow) {
  ScratchStore scratch("call-undo");
  ASSERT_NE(scratch.get(), nullptr);
  Store& store = *scratch.get();
  ASSERT_TRUE(store.db.Exec("INSERT INTO leads(name, import_key) VALUES ('会社', 'k')").ok());
  std::chrono::steady_clock::time_point now{};
  RecentSaves recent([&] { return now; });

  auto saveOne = [&](const std::string& key, const std::string& result) {
    Call call;
    call.lead_id = "1";
    call.result = result;
    call.idempotency_key = key;
    Result<CallSaveResult> saved = Save(store, call, &recent);
    EXPECT_TRUE(saved.ok());
    return saved.ok() ? saved.value().id : std::string();
  };

  std::string late = saveOne("saved-too-long-ago", "不通");
  now += RecentSaves::kWindow + std::chrono::seconds(1);
  Result<UndoResult> refused = UndoCall(store, recent, late);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().is(kUndoExpired));

  std::string inTime = saveOne("saved-just-now", "留守電");
  now += RecentSaves::kWindow;
  Result<UndoResult> undone = UndoCall(store, recent, inTime);
  ASSERT_TRUE(undone.ok()) << undone.error().message();
  EXPECT_EQ(undone.value().leadId, "1");
  EXPECT_EQ(undone.value().revertedFields, 1);  // the status, back to 不通
  EXPECT_EQ(store.scalar("SELECT count(*) FROM calls").value(), 1);
}

}  // namespace
