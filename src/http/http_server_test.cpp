#include "http/http_server.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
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
    r.add(Route{"/t/sub/", true, {}, {4096, false}, WrongMethod::kNotChecked, echo});
    Route atOnce{"/t/at-once", true, {"GET"}, {}, WrongMethod::kText, [](Exchange& ex) {
                   textResp(ex.res, 200, "worker " + ex.query("q"));
                 }};
    atOnce.answerAtOnce = [](Exchange& ex) {
      if (!ex.hasQuery("now")) return false;
      textResp(ex.res, 200, "at once " + ex.query("q"));
      return true;
    };
    r.add(std::move(atOnce));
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

TEST_F(ServerFixture, ARouteAnswersAtOnceOrLeavesTheRequestToItsHandler) {
  EXPECT_EQ(send("GET", "/t/at-once?now&q=1").body, "at once 1\n");
  EXPECT_EQ(send("GET", "/t/at-once?q=2").body, "worker 2\n");
  EXPECT_EQ(send("GET", "/t/at-once?now", "", true).status, 403);  // the token comes first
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

namespace {

// A fresh self-signed ECDSA P-256 certificate and its key, as PEM.
std::pair<std::string, std::string> selfSignedPEM() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  auto pem = [](auto write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string out(data, size_t(size));
    BIO_free(bio);
    return out;
  };
  std::string certPEM = pem([&](BIO* b) { PEM_write_bio_X509(b, cert); });
  std::string keyPEM =
      pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
  X509_free(cert);
  EVP_PKEY_free(key);
  return {certPEM, keyPEM};
}

struct Handshake {
  bool ok = false;
  int version = 0;
  std::string protocol;
  std::string answer;
};

// Connects with TLS (versions up to `maxVersion`, offering `alpn`), sends `request`.
Handshake tlsExchange(int port, int maxVersion, const std::string& alpn,
                      const std::string& request) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ssl::context context(asio::ssl::context::tls_client);
  SSL_CTX_set_max_proto_version(context.native_handle(), maxVersion);
  asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
  stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), uint16_t(port)});
  std::string wire = std::string(1, char(alpn.size())) + alpn;
  SSL_set_alpn_protos(stream.native_handle(), reinterpret_cast<const unsigned char*>(wire.data()),
                      unsigned(wire.size()));
  Handshake h;
  boost::system::error_code ec;
  stream.handshake(asio::ssl::stream_base::client, ec);
  if (ec) return h;
  h.ok = true;
  h.version = SSL_version(stream.native_handle());
  const unsigned char* chosen = nullptr;
  unsigned length = 0;
  SSL_get0_alpn_selected(stream.native_handle(), &chosen, &length);
  h.protocol.assign(reinterpret_cast<const char*>(chosen), length);
  asio::write(stream, asio::buffer(request), ec);
  char buf[4096];
  size_t n;
  while ((n = stream.read_some(asio::buffer(buf), ec)) > 0 && !ec) h.answer.append(buf, n);
  return h;
}

TEST(TLSServer, SpeaksOnlyTLS13AndHTTP11) {
  HttpServer server;
  Result<int> port = server.listenLoopback();
  ASSERT_TRUE(port.ok());
  auto [certPEM, keyPEM] = selfSignedPEM();
  ASSERT_TRUE(server.useTLS(certPEM, keyPEM).ok());
  EXPECT_FALSE(
      server.useTLS(certPEM, selfSignedPEM().second).ok());  // a key of another certificate
  Router r;
  r.add(Route{"/hello", false, {}, {}, WrongMethod::kNotChecked, [](Exchange& ex) {
                textResp(ex.res, 200, ex.req.tls ? "over tls" : "plain");
              }});
  server.configure(Site{std::move(r), nullptr, nullptr});
  std::thread serving([&] { (void)server.serve(); });

  std::string request = "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  Handshake good = tlsExchange(port.value(), TLS1_3_VERSION, "http/1.1", request);
  EXPECT_TRUE(good.ok);
  EXPECT_EQ(good.version, TLS1_3_VERSION);
  EXPECT_EQ(good.protocol, "http/1.1");
  EXPECT_NE(good.answer.find("over tls"), std::string::npos) << good.answer;
  EXPECT_FALSE(tlsExchange(port.value(), TLS1_2_VERSION, "http/1.1", request).ok);
  EXPECT_FALSE(tlsExchange(port.value(), TLS1_3_VERSION, "h2", request).ok);

  server.stop(std::chrono::seconds(1));
  serving.join();
}

}  // namespace

namespace {

// A start that fails after binding (a certificate that cannot be issued, say)
// drops its server unserved; the port must be free for the next attempt.
TEST(HttpServerLifetime, AServerNeverServedGivesItsPortBack) {
  int port = 0;
  {
    HttpServer unserved;
    Result<int> bound = unserved.listenLoopback();
    ASSERT_TRUE(bound.ok());
    port = bound.value();
    unserved.stop(std::chrono::milliseconds(0));
  }
  HttpServer next;
  Result<int> again = next.listen("127.0.0.1", port);
  EXPECT_TRUE(again.ok()) << again.error().message();
}

}  // namespace
