// Clients on the phone's listener that do not play by the rules: header blocks
// past the limit, bodies past the limit, endless chunked bodies, hundreds of
// silent connections, malformed JSON, ids and tokens with control bytes. Each is
// refused with its status or closed, the paired phone is served throughout, and
// the program's memory comes back to where it was.
#include <sys/resource.h>

#include "phonelink_fixture.h"

using namespace testing_app;

namespace {

class PhoneLinkHostile : public PhoneLink {
 protected:
  void SetUp() override {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    PhoneLink::SetUp();
    if (IsSkipped()) return;
    startedLink();
    token = pair(phone);
    idle = residentKiB(app->pid());
  }

  std::string host() const { return "Host: 192.168.77.1:62105\r\n"; }

  // The raw answer to `request` sent from another phone-namespace address.
  std::string raw(const std::string& request) {
    return rawExchangeFrom(lan.phone, "192.168.77.4", kPCAddress, kLANEasyPort, request);
  }

  void TearDown() override {
    if (IsSkipped()) return;
    expectPhoneServed();
    EXPECT_LT(residentKiB(app->pid()), idle + 16 * 1024) << "KiB resident, idle " << idle;
  }

  void expectPhoneServed() { EXPECT_EQ(current(token, phone).status, 200); }

  std::string token;
  long idle = 0;
};

}  // namespace

TEST_F(PhoneLinkHostile, OversizedHeadsAndBodiesAreRefusedAndClosed) {
  std::string bigHead = "GET /phone/current HTTP/1.1\r\n" + host() + "X-Phone-Session: " + token +
                        "\r\nX-Pad: " + std::string(17 * 1024, 'x') + "\r\n\r\n";
  EXPECT_EQ(statusLine(raw(bigHead)), "HTTP/1.1 431 Request Header Fields Too Large");
  int endless = connectFrom(lan.phone, "192.168.77.4", kPCAddress, kLANEasyPort);
  ASSERT_GE(endless, 0);
  std::string answer = sendUntilClosedOn(endless, "GET /phone/current HTTP/1.1\r\n" + host(),
                                         "X-More: 0123456789\r\n", 64 * 1024 * 1024);
  EXPECT_EQ(statusLine(answer), "HTTP/1.1 431 Request Header Fields Too Large");
  expectPhoneServed();

  // A body past the limit: "bad request", and the connection closes.
  std::string overLimit =
      "POST /phone/request HTTP/1.1\r\n" + host() +
      "Content-Type: application/json\r\nContent-Length: 9000\r\n\r\n{\"code\":\"" +
      std::string(8990, '1') + "\"}";
  std::string refused = raw(overLimit);
  EXPECT_EQ(statusLine(refused), "HTTP/1.1 400 Bad Request") << refused;
  EXPECT_NE(refused.find("\r\n\r\nbad request\n"), std::string::npos);
  EXPECT_NE(refused.find("Connection: close"), std::string::npos);

  // Endless chunked bodies: past the limit of a route that reads one ("bad
  // request"), or past what is drained for a route that reads none (answered,
  // here with the refusal of a token that is not this peer's); either way the
  // connection closes.
  const std::pair<std::string, std::string> endlessBodies[] = {
      {"POST /phone/request", "HTTP/1.1 400 Bad Request"},
      {"GET /phone/current", "HTTP/1.1 403 Forbidden"},
  };
  for (const auto& [request, status] : endlessBodies) {
    int fd = connectFrom(lan.phone, "192.168.77.4", kPCAddress, kLANEasyPort);
    ASSERT_GE(fd, 0);
    std::string start = request + " HTTP/1.1\r\n" + host() + "X-Phone-Session: " + token +
                        "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string cut = sendUntilClosedOn(fd, start, "1000\r\n" + std::string(4096, ' ') + "\r\n",
                                        64 * 1024 * 1024);
    EXPECT_EQ(statusLine(cut), status) << request;
    EXPECT_NE(cut.find("Connection: close"), std::string::npos) << request;
    expectPhoneServed();
  }
  EXPECT_EQ(statusLine(raw("POST /phone/request HTTP/1.1\r\n" + host() +
                           "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "FFFFFFFFFFFFFFFFFFFFFF\r\nx\r\n")),
            "HTTP/1.1 400 Bad Request");
}

TEST_F(PhoneLinkHostile, MalformedJSONAndControlBytesAreRefused) {
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string answer;  // plain text, or the JSON error
  };
  const Case cases[] = {
      {"cut short", R"({"code":"12)", 400, "bad request"},
      {"not an object", R"(["1234"])", 400, "bad request"},
      {"a number for a text", R"({"code":1234})", 400, "bad request"},
      {"a raw control byte",
       "{\"code\":\"12\x01"
       "4\"}",
       400, "bad request"},
      {"invalid UTF-8", "{\"code\":\"\xff\xfe\"}", 400, "bad request"},
      {"empty", "", 400, "bad request"},
      {"an escaped control byte", R"({"code":"12\u00004"})", 403,
       "QRまたは4桁コードが無効・期限切れです"},
      {"a QR secret with a NUL", R"({"pair":"\u0000"})", 403,
       "QRまたは4桁コードが無効・期限切れです"},
  };
  for (const Case& c : cases) {
    Reply r = otherPhone.post("/phone/request", c.body);
    EXPECT_EQ(r.status, c.status) << c.what;
    std::string got =
        r.header("Content-Type").rfind("application/json", 0) == 0 ? errorOf(r) : trimmedBody(r);
    EXPECT_EQ(got, c.answer) << c.what;
  }
  Reply noType = otherPhone.post("/phone/request", R"({"code":"1234"})", {{"Content-Type", ""}});
  EXPECT_EQ(noType.status, 415);
  EXPECT_EQ(otherPhone.get("/phone/request").status, 405);

  // Header values with control bytes never match a token or request id; bytes
  // the parser does not take close the request instead.
  for (const std::string& value :
       {token.substr(0, 47) + "\x7f", "\x01" + token.substr(1), std::string("\x1b[2J")}) {
    std::string answer =
        raw("GET /phone/current HTTP/1.1\r\n" + host() + "X-Phone-Session: " + value + "\r\n\r\n");
    EXPECT_TRUE(statusLine(answer) == "HTTP/1.1 403 Forbidden" ||
                statusLine(answer) == "HTTP/1.1 400 Bad Request")
        << statusLine(answer);
    answer =
        raw("GET /phone/status HTTP/1.1\r\n" + host() + "X-Phone-Request: " + value + "\r\n\r\n");
    EXPECT_NE(statusLine(answer), "HTTP/1.1 200 OK");
  }
  expectPhoneServed();
}

TEST_F(PhoneLinkHostile, ThreeHundredSilentConnectionsDoNotKeepThePhoneOut) {
  std::vector<int> silent;
  inNetns(lan.phone, [&] {
    for (int i = 0; i < 300; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in local{}, remote{};
      local.sin_family = remote.sin_family = AF_INET;
      inet_pton(AF_INET, "192.168.77.5", &local.sin_addr);
      inet_pton(AF_INET, kPCAddress, &remote.sin_addr);
      remote.sin_port = htons(kLANEasyPort);
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
      ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
      std::string half = "GET /phone/current HTTP/1.1\r\nHost: 192.168.77.1:62105\r\n";
      ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
      silent.push_back(fd);
    }
  });
  ASSERT_EQ(silent.size(), 300u);
  for (int i = 0; i < 5; ++i) expectPhoneServed();
  // The head time-out closes every one of them.
  EXPECT_TRUE(eventually(
      [&] {
        return std::all_of(silent.begin(), silent.end(), [](int fd) { return closedByPeer(fd); });
      },
      std::chrono::seconds(15)));
  for (int fd : silent) ::close(fd);
}
