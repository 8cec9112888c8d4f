#include "http/http_server.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/static_files.h"

namespace {

// A server on a loopback port with a few routes that show the dispatch rules.
class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<int> p = server.listenLoopback();
    ASSERT_TRUE(p.ok());
    port = p.value();
    Router r;
    r.add(Route{"/", false, {}, {}, WrongMethod::kNotChecked, serveStatic});
    auto echo = [](Exchange& ex) {
      Result<std::string> body = ex.body.readAll();
      if (!body.ok()) return errorResp(ex.res, 400, body.error());
      JSON out;
      out["body"] = body.value();
      out["rest"] = ex.rest;
      jsonResp(ex.res, 200, out);
    };
    r.add(Route{"/t/read", true, {"POST"}, {10, false}, WrongMethod::kText, echo});
    r.add(Route{"/t/hard", true, {"POST"}, {10, true}, WrongMethod::kEmpty, echo});
    r.add(Route{"/t/sub/", true, {}, {}, WrongMethod::kNotChecked, echo});
    std::string host = "127.0.0.1:" + std::to_string(port);
    server.configure(std::move(r), GuardValues{host, "http://" + host}, "secret");
    serving = std::thread([this] { server.serve(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_default_headers({{"X-Preview-Token", "secret"}});
  }
  void TearDown() override {
    server.shutdown(std::chrono::seconds(1));
    serving.join();
  }

  HttpServer server;
  int port = 0;
  std::thread serving;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(ServerFixture, WrongMethodsGetTheRoutesRefusalForm) {
  auto text = client->Get("/t/read");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->status, 405);
  EXPECT_EQ(text->body, "method\n");
  EXPECT_EQ(text->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  auto empty = client->Get("/t/hard");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 405);
  EXPECT_EQ(empty->body, "");
}

TEST_F(ServerFixture, TheTokenIsCheckedBeforeTheMethod) {
  httplib::Client bare("127.0.0.1", port);
  auto r = bare.Get("/t/read");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(r->body, "{\"error\":\"認証エラー\"}\n");
}

TEST_F(ServerFixture, AReadLimitCutsTheBodyAndAHardLimitRefusesIt) {
  auto cut = client->Post("/t/read", "0123456789abcdef", "application/json");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->status, 200);
  EXPECT_EQ(JSON::parse(cut->body)["body"], "0123456789");
  auto within = client->Post("/t/hard", "0123456789", "application/json");
  ASSERT_TRUE(within);
  EXPECT_EQ(JSON::parse(within->body)["body"], "0123456789");
  auto refused = client->Post("/t/hard", "0123456789a", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(JSON::parse(refused->body)["error"], "http: request body too large");
  EXPECT_EQ(refused->get_header_value("Connection"), "close");
}

TEST_F(ServerFixture, MultipartBodiesReachPlainRoutesAsBytes) {
  httplib::MultipartFormDataItems items = {{"f", "x", "", ""}};
  auto r = client->Post("/t/sub/a", items);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(JSON::parse(r->body)["body"].get<std::string>().find("form-data"), std::string::npos);
}

TEST_F(ServerFixture, SubtreesPassTheRestAndUncleanPathsRedirect) {
  auto sub = client->Get("/t/sub/12");
  ASSERT_TRUE(sub);
  EXPECT_EQ(JSON::parse(sub->body)["rest"], "12");
  auto bare = client->Get("/t/sub?x=1");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 301);
  EXPECT_EQ(bare->get_header_value("Location"), "/t/sub/?x=1");
  auto dotted = client->Get("/t/../t/sub/3");
  ASSERT_TRUE(dotted);
  EXPECT_EQ(dotted->status, 301);
  EXPECT_EQ(dotted->get_header_value("Location"), "/t/sub/3");
}

TEST_F(ServerFixture, ABodyLeftUnreadDoesNotSpoilTheNextRequestOnTheConnection) {
  httplib::Client keep("127.0.0.1", port);
  keep.set_keep_alive(true);
  keep.set_default_headers({{"X-Preview-Token", "secret"}});
  auto first = keep.Post("/t/read", std::string(64, 'x'), "text/plain");
  ASSERT_TRUE(first);
  auto second = keep.Get("/t/sub/ok");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
}

TEST(DecodeJSONBody, NamesTruncationAndBadCharactersLikeAStreamDecoder) {
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF"},
      {"  \n", "EOF"},
      {"{\"memo\":\"abc", "unexpected EOF"},
      {"{\"a\":1", "unexpected EOF"},
      {"{\"a\":x}", "invalid character 'x' in JSON body"},
  };
  for (const Case& c : cases) {
    httplib::Request req;
    httplib::Response res;
    req.headers.emplace("Content-Length", std::to_string(c.body.size()));
    RequestBody body(
        req, res,
        [&](const httplib::ContentReceiver& receive) {
          return c.body.empty() || receive(c.body.data(), c.body.size());
        },
        BodyLimit{});
    Exchange ex{req, res, body, ""};
    Result<JSON> decoded = decodeJSONBody(ex);
    ASSERT_FALSE(decoded.ok()) << c.body;
    EXPECT_EQ(decoded.error().message(), c.error) << c.body;
  }
}

}  // namespace
