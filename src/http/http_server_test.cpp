#include "http/http_server.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/guard.h"
#include "app/static_files.h"
#include "http/client.h"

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
    GuardValues guard{host, "http://" + host};
    server.configure(Site{
        std::move(r), [guard](const Request& q, Response& a) { return localUIGuard(guard, q, a); },
        [](const Request& q, Response& a) { return tokenGuard("secret", q, a); }});
    serving = std::thread([this] { (void)server.serve(); });
  }
  void TearDown() override {
    server.stop(std::chrono::seconds(1));
    serving.join();
  }

  // One request on `client` (a fresh one unless given), with the token unless `bare`.
  ClientReply send(const std::string& method, const std::string& target,
                   const std::string& body = "", bool bare = false, HttpClient* client = nullptr) {
    HttpClient fresh("127.0.0.1", port, std::chrono::seconds(5));
    ClientRequest request;
    request.method = method;
    request.target = target;
    request.body = body;
    if (!bare) request.headers = {{"X-Preview-Token", "secret"}};
    Result<ClientReply> reply = (client != nullptr ? *client : fresh).send(request);
    EXPECT_TRUE(reply.ok()) << method << " " << target;
    return reply.ok() ? reply.value() : ClientReply();
  }

  HttpServer server;
  int port = 0;
  std::thread serving;
};

TEST_F(ServerFixture, WrongMethodsGetTheRoutesRefusalForm) {
  ClientReply text = send("GET", "/t/read");
  EXPECT_EQ(text.status, 405);
  EXPECT_EQ(text.body, "method\n");
  EXPECT_EQ(text.header("Content-Type"), "text/plain; charset=utf-8");
  ClientReply empty = send("GET", "/t/hard");
  EXPECT_EQ(empty.status, 405);
  EXPECT_EQ(empty.body, "");
}

TEST_F(ServerFixture, TheTokenIsCheckedBeforeTheMethod) {
  ClientReply r = send("GET", "/t/read", "", true);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "{\"error\":\"認証エラー\"}\n");
}

TEST_F(ServerFixture, AReadLimitCutsTheBodyAndAHardLimitRefusesIt) {
  ClientReply cut = send("POST", "/t/read", "0123456789abcdef");
  EXPECT_EQ(cut.status, 200);
  EXPECT_EQ(JSON::parse(cut.body)["body"], "0123456789");
  ClientReply within = send("POST", "/t/hard", "0123456789");
  EXPECT_EQ(JSON::parse(within.body)["body"], "0123456789");
  ClientReply refused = send("POST", "/t/hard", "0123456789a");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(JSON::parse(refused.body)["error"], "http: request body too large");
  EXPECT_EQ(refused.header("Connection"), "close");
}

TEST_F(ServerFixture, MultipartBodiesReachPlainRoutesAsBytes) {
  std::string body = "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n--b--\r\n";
  ClientReply r = send("POST", "/t/sub/a", body);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(JSON::parse(r.body)["body"].get<std::string>().find("form-data"), std::string::npos);
}

TEST_F(ServerFixture, SubtreesPassTheRestAndUncleanPathsRedirect) {
  EXPECT_EQ(JSON::parse(send("GET", "/t/sub/12").body)["rest"], "12");
  ClientReply bare = send("GET", "/t/sub?x=1");
  EXPECT_EQ(bare.status, 301);
  EXPECT_EQ(bare.header("Location"), "/t/sub/?x=1");
  ClientReply dotted = send("GET", "/t/../t/sub/3");
  EXPECT_EQ(dotted.status, 301);
  EXPECT_EQ(dotted.header("Location"), "/t/sub/3");
}

TEST_F(ServerFixture, ABodyLeftUnreadDoesNotSpoilTheNextRequestOnTheConnection) {
  HttpClient keep("127.0.0.1", port, std::chrono::seconds(5));
  send("POST", "/t/read", std::string(64, 'x'), false, &keep);
  EXPECT_EQ(send("GET", "/t/sub/ok", "", false, &keep).status, 200);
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
      {"{\"a\":1e400}", "number overflow parsing '1e400'"},
  };
  for (const Case& c : cases) {
    Request req;
    Response res;
    ReceivedBody received;
    received.bytes = c.body;
    RequestBody body(std::move(received));
    Exchange ex{req, res, body, ""};
    Result<JSON> decoded = decodeJSONBody(ex);
    ASSERT_FALSE(decoded.ok()) << c.body;
    EXPECT_EQ(decoded.error().message(), c.error) << c.body;
  }
}

}  // namespace
