/*
 * Tests the tab-claim rules of PhoneRelay, on a relay over a Store in a fresh temporary directory.
 * The cases cover the newest main tab winning, a callback tab beating every main tab, a stale
 * generation's release being ignored, the refusals with their messages, and Stop clearing the
 * current lead while the claims stay.
 */
#include "phonelink/pc_tabs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "phonelink/phone_relay.h"

namespace {

namespace fs = std::filesystem;

// A relay over a Store in a temporary folder; tab claims need no running link.
class PCTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestova-tabs-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so `pattern` becomes the created directory's
    // path; a failed ASSERT here ends the test.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    Result<std::unique_ptr<Store>> opened = Store::NewStore(dir);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    store = std::move(opened.value());
    relay = std::make_unique<PhoneRelay>(*store);
  }
  void TearDown() override {
    // The relay is destroyed before the store closes, since it holds a reference to the store.
    relay.reset();
    store->Close();
    fs::remove_all(dir);
  }

  // Answers 0 on failure; real generations start at 1, and 0 passed to ReleasePCTab would release
  // any generation.
  uint64_t claim(const std::string& kind, const std::string& tab, const std::string& lead = "") {
    Result<uint64_t> g = relay->ClaimPCTab(kind, tab, lead);
    EXPECT_TRUE(g.ok()) << (g.ok() ? "" : g.error().message());
    return g.ok() ? g.value() : 0;
  }
  void show(const std::string& kind, const std::string& tab, const std::string& lead) {
    Status st = relay->UpdatePCTab(kind, tab, lead);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().message());
  }

  // 36 characters of letters, digits and hyphens, inside the 16 to 80 that validTabID accepts.
  const std::string tabA = "aaaaaaaa-0000-4000-8000-000000000001";
  const std::string tabB = "bbbbbbbb-0000-4000-8000-000000000002";
  const std::string tabC = "cccccccc-0000-4000-8000-000000000003";
  fs::path dir;
  std::unique_ptr<Store> store;
  std::unique_ptr<PhoneRelay> relay;
};

}  // namespace

// A claims generation 1 and B generation 2. B outranks A even before it reports a lead, so the
// lead stays "". Once B is released, A's "12" shows.
TEST_F(PCTabs, TheNewestMainTabWinsAndTheOtherTakesOverWhenItCloses) {
  EXPECT_EQ(relay->CurrentLead(), "");
  claim("main", tabA);
  show("main", tabA, "11");
  claim("main", tabB);
  EXPECT_EQ(relay->CurrentLead(), "");  // B registered last and shows nothing yet
  show("main", tabB, "22");
  show("main", tabA, "12");  // an older tab's report does not take the phone
  EXPECT_EQ(relay->CurrentLead(), "22");
  relay->ReleasePCTab("main", tabB, 0);
  EXPECT_EQ(relay->CurrentLead(), "12");
}

// The callback tab gets priority 2 and C gets 3, yet the callback's "30" still wins until it is
// released.
TEST_F(PCTabs, ACallbackTabOutranksEveryMainTab) {
  claim("main", tabA);
  uint64_t callback = claim("callback", tabB, "30");
  show("main", tabA, "12");
  claim("main", tabC);
  show("main", tabC, "13");
  EXPECT_EQ(relay->CurrentLead(), "30");
  relay->ReleasePCTab("callback", tabB, callback);
  EXPECT_EQ(relay->CurrentLead(), "13");
}

// Re-claiming A gives it 3, above B's 2. The release carrying A's first generation, 1, no longer
// matches and is ignored.
TEST_F(PCTabs, AReconnectedTabKeepsItsClaimWhenTheOldStreamEnds) {
  uint64_t first = claim("main", tabA);
  claim("main", tabB);
  uint64_t second = claim("main", tabA);  // the tab's watch came back: newest again
  EXPECT_GT(second, first);
  show("main", tabA, "5");
  EXPECT_EQ(relay->CurrentLead(), "5");
  relay->ReleasePCTab("main", tabA, first);  // the old stream's release is stale
  EXPECT_EQ(relay->CurrentLead(), "5");
  relay->ReleasePCTab("callback", tabA, 0);  // wrong kind: nothing
  EXPECT_EQ(relay->CurrentLead(), "5");
  relay->ReleasePCTab("main", tabA, second);
  EXPECT_EQ(relay->CurrentLead(), "");
}

TEST_F(PCTabs, ClaimsAndReportsAreRefusedWithTheirMessages) {
  const std::string tooShort(15, 'a'), tooLong(81, 'a'), underscore = "aaaaaaaa_aaaaaaaa";
  // The last id has the right length but a character outside the allowed set.
  for (const std::string& tab : {tooShort, tooLong, underscore, std::string(16, '\x01')}) {
    EXPECT_EQ(relay->ClaimPCTab("main", tab, "").error().message(), "タブの識別情報が無効です");
    EXPECT_EQ(relay->UpdatePCTab("main", tab, "1").error().message(), "タブの識別情報が無効です");
  }
  EXPECT_TRUE(validTabID(std::string(16, 'a')));
  EXPECT_TRUE(validTabID(std::string(80, 'Z')));
  EXPECT_EQ(relay->ClaimPCTab("other", tabA, "").error().message(), "タブの識別情報が無効です");

  EXPECT_EQ(relay->UpdatePCTab("main", tabA, "1").error().message(),
            "タブの接続を確認できません。画面を再読み込みしてください");
  claim("main", tabA);
  // A kind mismatch has its own message on a claim, but an update answers the not-registered
  // message.
  EXPECT_EQ(relay->ClaimPCTab("callback", tabA, "1").error().message(), "タブの種別が違います");
  EXPECT_EQ(relay->UpdatePCTab("callback", tabA, "1").error().message(),
            "タブの接続を確認できません。画面を再読み込みしてください");
}

// Stop clears currentLead but not pcTabs, so the next report recomputes the lead from A's claim.
TEST_F(PCTabs, StopClearsTheCurrentLeadButKeepsTheClaims) {
  claim("main", tabA);
  show("main", tabA, "7");
  relay->Stop();
  EXPECT_EQ(relay->CurrentLead(), "");
  show("main", tabA, "8");
  EXPECT_EQ(relay->CurrentLead(), "8");
}
