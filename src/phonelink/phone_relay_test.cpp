#include "phonelink/phone_relay.h"

#include "phonelink/pc_tabs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/permissions.h"

namespace {

namespace fs = std::filesystem;

// A relay over a Store in a temporary folder, with no link running: the tab
// claims and the refusals of an idle relay need no listener.
class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<fs::path> made = makeUniquePrivateDir(fs::temp_directory_path(), "kestova-relay-");
    ASSERT_TRUE(made.ok()) << made.error().message();
    dir = made.value();
    Result<std::unique_ptr<Store>> opened = Store::NewStore(dir);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    store = std::move(opened.value());
    relay = std::make_unique<PhoneRelay>(*store);
  }
  void TearDown() override {
    relay.reset();
    store->Close();
    fs::remove_all(dir);
  }

  uint64_t claim(const std::string& kind, const std::string& tab, const std::string& lead = "") {
    Result<uint64_t> g = relay->ClaimPCTab(kind, tab, lead);
    EXPECT_TRUE(g.ok()) << (g.ok() ? "" : g.error().message());
    return g.ok() ? g.value() : 0;
  }
  void show(const std::string& kind, const std::string& tab, const std::string& lead) {
    Status st = relay->UpdatePCTab(kind, tab, lead);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().message());
  }

  const std::string tabA = "aaaaaaaa-0000-4000-8000-000000000001";
  const std::string tabB = "bbbbbbbb-0000-4000-8000-000000000002";
  const std::string tabC = "cccccccc-0000-4000-8000-000000000003";

  fs::path dir;
  std::unique_ptr<Store> store;
  std::unique_ptr<PhoneRelay> relay;
};

}  // namespace

TEST_F(Relay, TheStateOfALinkThatIsOffHasEveryKey) {
  relay->Stop();  // safe when already off
  JSON expected = JSON::parse(R"({
    "ca_fingerprint": "", "ca_ready": false, "code": "", "code_active": false,
    "code_expires_at": 0, "connection_mode": "", "enabled": false, "expires": "",
    "paired": false, "pending": false, "pending_expires_at": 0, "pending_ip": "",
    "pending_method": "", "pending_request": "", "qr_active": false, "qr_expires_at": 0,
    "qr_url": "", "transport": "https", "url": ""})");
  EXPECT_EQ(relay->State(), expected);
}

TEST_F(Relay, PairingOperationsAreRefusedWhileOff) {
  EXPECT_EQ(relay->Generate().error().message(), "スマホ連携がOFFです");
  EXPECT_EQ(relay->Approve("").error().message(),
            "承認待ちの接続要求がありません。画面を更新して確認してください");
  EXPECT_EQ(relay->Reject("x").error().message(), "有効な接続要求がありません");
  EXPECT_EQ(relay->RequestPairing("192.168.1.2", "0000", "").kind, PairingOutcome::kNoMatch);
  EXPECT_EQ(relay->PollRequest("192.168.1.2", "").error,
            "接続要求元が一致しません。再接続してください");
  EXPECT_FALSE(relay->SessionLead("", "192.168.1.2"));
  EXPECT_FALSE(relay->SessionStillShows("", "192.168.1.2", "", false));
}

TEST_F(Relay, TheNewestMainTabWinsAndTheOtherTakesOverWhenItCloses) {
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

TEST_F(Relay, ACallbackTabOutranksEveryMainTab) {
  claim("main", tabA);
  uint64_t callback = claim("callback", tabB, "30");
  show("main", tabA, "12");
  claim("main", tabC);
  show("main", tabC, "13");
  EXPECT_EQ(relay->CurrentLead(), "30");
  relay->ReleasePCTab("callback", tabB, callback);
  EXPECT_EQ(relay->CurrentLead(), "13");
}

TEST_F(Relay, AReconnectedTabKeepsItsClaimWhenTheOldStreamEnds) {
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

TEST_F(Relay, ClaimsAndReportsAreRefusedWithTheirMessages) {
  const std::string tooShort(15, 'a'), tooLong(81, 'a'), underscore = "aaaaaaaa_aaaaaaaa";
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
  EXPECT_EQ(relay->ClaimPCTab("callback", tabA, "1").error().message(), "タブの種別が違います");
  EXPECT_EQ(relay->UpdatePCTab("callback", tabA, "1").error().message(),
            "タブの接続を確認できません。画面を再読み込みしてください");
}

TEST_F(Relay, StopClearsTheCurrentLeadButKeepsTheClaims) {
  claim("main", tabA);
  show("main", tabA, "7");
  relay->Stop();
  EXPECT_EQ(relay->CurrentLead(), "");
  show("main", tabA, "8");
  EXPECT_EQ(relay->CurrentLead(), "8");
}
