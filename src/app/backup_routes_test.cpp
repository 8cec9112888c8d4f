#include "app/backup_routes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/permissions.h"

namespace {

namespace fs = std::filesystem;

// A real Store in a temporary data folder, and the restore handler called the way
// the router calls it.
class RestoreHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<fs::path> made = makeUniquePrivateDir(fs::temp_directory_path(), "kestova-restore-");
    ASSERT_TRUE(made.ok()) << made.error().message();
    dir = made.value();
    Result<std::unique_ptr<Store>> opened = Store::NewStore(dir);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    store = std::move(opened.value());
  }
  void TearDown() override {
    store->Close();
    fs::remove_all(dir);
  }

  // Answers the status and the body; counts the calls of the phone-link hook.
  std::pair<int, std::string> post(const std::string& body) {
    Request req;
    req.method = "POST";
    Response res;
    ReceivedBody received;
    received.bytes = body;
    RequestBody reader(std::move(received));
    Exchange ex{req, res, reader, ""};
    handleRestore(
        *store, [this] { ++phoneLinkStops; }, ex);
    return {res.status, res.body};
  }

  fs::path dir;
  std::unique_ptr<Store> store;
  int phoneLinkStops = 0;
};

TEST_F(RestoreHandler, StopsThePhoneLinkOnlyOnceTheRestoreIsConfirmed) {
  EXPECT_EQ(post(R"({"name":"x","confirmation":"復元"})"),
            std::make_pair(400, std::string("{\"error\":\"確認が必要です\"}\n")));
  EXPECT_EQ(post("{"), std::make_pair(400, std::string("{\"error\":\"unexpected EOF\"}\n")));
  EXPECT_EQ(phoneLinkStops, 0);

  EXPECT_EQ(post(R"({"name":"x","confirmation":"復元する"})"),
            std::make_pair(400, std::string("{\"error\":\"バックアップファイル名が不正です\"}\n")));
  EXPECT_EQ(phoneLinkStops, 1);
}

}  // namespace
