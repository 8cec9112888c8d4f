#include "phonelink/phone_relay.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class RelayOff : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestova-relay-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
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
  fs::path dir;
  std::unique_ptr<Store> store;
  std::unique_ptr<PhoneRelay> relay;
};

}  // namespace

TEST_F(RelayOff, TheStateOfALinkThatIsOffHasEveryKey) {
  relay->Stop();  // safe when already off
  JSON expected = JSON::parse(R"({
    "ca_fingerprint": "", "ca_ready": false, "code": "", "code_active": false,
    "code_expires_at": 0, "connection_mode": "", "enabled": false, "expires": "",
    "paired": false, "pending": false, "pending_expires_at": 0, "pending_ip": "",
    "pending_method": "", "pending_request": "", "qr_active": false, "qr_expires_at": 0,
    "qr_url": "", "transport": "https", "url": ""})");
  EXPECT_EQ(relay->State(), expected);
}

TEST_F(RelayOff, PairingOperationsAreRefusedWhileOff) {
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
