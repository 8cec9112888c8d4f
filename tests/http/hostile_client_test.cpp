// The server against clients that do not play by the rules: heads that never end,
// bodies past every limit, framing that can be read two ways, thousands of idle or
// trickling connections, a thread limit reached while they arrive. Each is answered
// with its refusal or closed within the limits, while memory stays bounded, the
// thread count stays fixed, and a normal request is answered throughout.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "harness.h"
#include "lead_fixtures.h"

using namespace testing_app;

namespace {

// One line of /proc/<pid>/status as a number ("VmRSS" in KiB, "Threads").
long procStatus(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// ASan keeps freed memory in quarantine; a small one lets resident memory show
// what the program really holds.
std::map<std::string, std::string> smallQuarantine() {
  return {{"ASAN_OPTIONS",
           "detect_leaks=0:verify_asan_link_order=0:quarantine_size_mb=4:"
           "thread_local_quarantine_size_kb=64"}};
}

void raiseOwnDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Sends `chunk` over and over (at most `maxBytes`) until the server stops taking
// it; answers whatever the server wrote back before it closed.
std::string sendUntilClosed(int port, const std::string& start, const std::string& chunk,
                            size_t maxBytes) {
  return sendUntilClosedOn(connectLoopback(port), start, chunk, maxBytes);
}

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override { raiseOwnDescriptorLimit(); }

  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(app->port) + "\r\n"; }
  std::string withToken() const { return host() + "X-Preview-Token: " + app->token + "\r\n"; }
  void expectAlive() { EXPECT_EQ(app->get("/api/config", false).status, 200); }

  TempHome home;
  std::unique_ptr<AppProcess> app = std::make_unique<AppProcess>(home, smallQuarantine());
};

TEST_F(Hostile, EndlessHeadsAreRefusedWithinTheHeadLimitAndMemoryStaysFlat) {
  long idle = procStatus(app->pid(), "VmRSS");
  struct Case {
    const char* what;
    std::string start;
    std::string chunk;
  };
  const Case cases[] = {
      {"endless request line", "GET /", std::string(4096, 'a')},
      {"endless header line", "GET / HTTP/1.1\r\n" + host() + "X-Long: ", std::string(4096, 'b')},
      {"endless short header lines", "GET / HTTP/1.1\r\n" + host(), "X-Short: c\r\n"},
  };
  for (const Case& c : cases) {
    std::string reply = sendUntilClosed(app->port, c.start, c.chunk, 64 * 1024 * 1024);
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 431 Request Header Fields Too Large") << c.what;
    expectAlive();
  }
  std::string many = "GET /api/config HTTP/1.1\r\n" + host();
  for (int i = 0; i < 10000; ++i) many += "X-H" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(statusLine(rawExchange(app->port, many + "\r\n")),
            "HTTP/1.1 431 Request Header Fields Too Large");
  std::string justOver = "GET /api/config HTTP/1.1\r\n" + host() +
                         "X-Big: " + std::string(64 * 1024, 'x') + "\r\n\r\n";
  EXPECT_EQ(statusLine(rawExchange(app->port, justOver)),
            "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_LT(procStatus(app->pid(), "VmRSS"), idle + 32 * 1024);
}

TEST_F(Hostile, BodiesPastARoutesLimitAreCutOrRefusedAndClose) {
  // A hard limit: refused with the body-size message, and the connection closes.
  std::string hard = "POST /api/work-state HTTP/1.1\r\n" + withToken() +
                     "Content-Length: 9000\r\n\r\n" + std::string(9000, ' ');
  std::string refused = rawExchange(app->port, hard);
  EXPECT_EQ(statusLine(refused), "HTTP/1.1 400 Bad Request");
  EXPECT_NE(refused.find("http: request body too large"), std::string::npos);
  EXPECT_NE(refused.find("Connection: close"), std::string::npos);

  // A read limit with an endless chunked body: cut at the limit, answered, closed.
  std::string chunk = "1000\r\n" + std::string(4096, ' ') + "\r\n";
  std::string cut = sendUntilClosed(app->port,
                                    "POST /api/call HTTP/1.1\r\n" + withToken() +
                                        "Transfer-Encoding: chunked\r\n\r\n9\r\n{\"memo\":\"\r\n",
                                    chunk, 64 * 1024 * 1024);
  EXPECT_EQ(statusLine(cut), "HTTP/1.1 400 Bad Request");
  EXPECT_NE(cut.find("unexpected EOF"), std::string::npos);

  // A chunk size that overflows 64 bits.
  std::string overflow = "POST /api/call HTTP/1.1\r\n" + withToken() +
                         "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFFFF\r\nx\r\n";
  EXPECT_EQ(statusLine(rawExchange(app->port, overflow)), "HTTP/1.1 400 Bad Request");
  expectAlive();
}

TEST_F(Hostile, FramingThatCanBeReadTwoWaysIsRefusedAtOnce) {
  const std::string framings[] = {
      "Content-Length: abc\r\n",
      "Content-Length: -5\r\n",
      "Content-Length: 99999999999999999999999\r\n",
      "Content-Length: 2\r\nContent-Length: 3\r\n",
      "Content-Length: 2\r\nContent-Length: 2\r\n",
      "Content-Length: 2, 2\r\n",
      "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n",
      "Transfer-Encoding: gzip, chunked\r\n",
      "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
  };
  for (const std::string& framing : framings) {
    auto start = std::chrono::steady_clock::now();
    std::string reply =
        rawExchange(app->port, "POST /api/call HTTP/1.1\r\n" + withToken() + framing + "\r\n{}");
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 400 Bad Request") << framing;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << framing;
  }
  expectAlive();
}

TEST_F(Hostile, ARefusedRequestEndsItsConnectionSoItsBodyIsNeverARequest) {
  std::string inner = "GET /api/config HTTP/1.1\r\n" + host() + "\r\n";
  std::string smuggler =
      "POST /api/call HTTP/1.1\r\n" + host() +
      "Origin: http://evil.example\r\nContent-Length: " + std::to_string(inner.size()) +
      "\r\n\r\n" + inner;
  std::string reply = rawExchange(app->port, smuggler);
  EXPECT_EQ(statusLine(reply), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(reply.find("HTTP/1.1", 1), std::string::npos) << reply;
  EXPECT_EQ(reply.find(app->token), std::string::npos);
}

TEST_F(Hostile, PipelinedRequestsAreAnsweredInOrder) {
  std::string three = "GET /api/lead/1 HTTP/1.1\r\n" + withToken() + "\r\n" +
                      "GET /api/config HTTP/1.1\r\n" + host() + "\r\n" +
                      "GET /missing.js HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n";
  std::string replies = rawExchange(app->port, three);
  size_t first = replies.find("HTTP/1.1 404 Not Found");  // no lead 1 yet
  size_t second = replies.find("HTTP/1.1 200 OK");
  size_t third = replies.find("HTTP/1.1 404 Not Found", second);
  ASSERT_NE(first, std::string::npos) << replies;
  ASSERT_NE(second, std::string::npos) << replies;
  EXPECT_LT(first, second);
  ASSERT_NE(third, std::string::npos) << replies;
  EXPECT_NE(replies.find("instance_proof"), std::string::npos);
  EXPECT_NE(replies.find("404 page not found"), std::string::npos);
}

TEST_F(Hostile, HeaderValuesReachTheGuardAsSent) {
  std::string encodedHost =
      "GET /api/config HTTP/1.1\r\nHost: 127.0.0.1%3A" + std::to_string(app->port) + "\r\n\r\n";
  EXPECT_EQ(statusLine(rawExchange(app->port, encodedHost)), "HTTP/1.1 403 Forbidden");
  std::string encodedToken = app->token;
  encodedToken.replace(
      0, 1, "%" + [&] {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(app->token[0]));
        return std::string(hex);
      }());
  EXPECT_EQ(app->get("/api/stats", false, {{"X-Preview-Token", encodedToken}}).status, 403);
  EXPECT_EQ(app->get("/api/stats").status, 200);
}

TEST_F(Hostile, IdleAndTricklingConnectionsCostNoThreadAndLittleMemory) {
  long threads = procStatus(app->pid(), "Threads");
  long idle = procStatus(app->pid(), "VmRSS");
  std::vector<int> held;
  for (int i = 0; i < 1000; ++i) {
    int fd = connectLoopback(app->port);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  // 300 clients trickle a head one byte every 4 s: the head time-out ends them.
  std::vector<int> trickling;
  std::string head = "GET /api/config HTTP/1.1\r\n" + host() + "\r\n";
  for (int i = 0; i < 300; ++i) trickling.push_back(connectLoopback(app->port));
  auto start = std::chrono::steady_clock::now();
  size_t at = 0;
  size_t open = trickling.size();
  while (open > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    open = 0;
    for (int fd : trickling) {
      if (closedByPeer(fd)) continue;
      char byte = head[at % head.size()];
      ::send(fd, &byte, 1, MSG_NOSIGNAL);
      ++open;
    }
    ++at;
    expectAlive();
    EXPECT_EQ(procStatus(app->pid(), "Threads"), threads);
    std::this_thread::sleep_for(std::chrono::seconds(4));
  }
  auto lasted = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(open, 0u) << "trickling clients still connected";
  EXPECT_LT(lasted, std::chrono::seconds(20));
  EXPECT_LT(procStatus(app->pid(), "VmRSS"), idle + 32 * 1024);
  EXPECT_EQ(procStatus(app->pid(), "Threads"), threads);
  for (int fd : held) ::close(fd);
  for (int fd : trickling) ::close(fd);
  expectAlive();
}

// RLIMIT_NPROC binds only unprivileged users: the program runs as nobody, and once
// it serves, its limit is set to the threads it has, so none can be added.
TEST(HostileThreadLimit, ConnectionsArrivingAtTheThreadLimitAreServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (underWine()) GTEST_SKIP() << "a Linux process limit: Windows has no RLIMIT_NPROC";
  raiseOwnDescriptorLimit();
  TempHome home;
  fs::permissions(home.root, fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(home.root)) {
    ::chown(entry.path().c_str(), 65534, 65534);
  }
  ::chown(home.root.c_str(), 65534, 65534);
  AppProcess app(home, {}, true,
                 {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  long threads = procStatus(app.pid(), "Threads");
  std::string limit = "--nproc=" + std::to_string(threads) + ":" + std::to_string(threads);
  // Set as the same user: a process may lower the limits of its own user's processes.
  std::string lower = "setpriv --reuid=65534 --regid=65534 --clear-groups -- prlimit --pid " +
                      std::to_string(app.pid()) + " " + limit;
  ASSERT_EQ(std::system(lower.c_str()), 0);

  std::vector<int> held;
  for (int i = 0; i < 200; ++i) held.push_back(connectLoopback(app.port));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(app.get("/api/stats").status, 200);
  EXPECT_TRUE(app.running());
  EXPECT_EQ(procStatus(app.pid(), "Threads"), threads);
  for (int fd : held) ::close(fd);
}

}  // namespace

namespace {

TEST(BadBodies, ANumberBeyondTheDoubleRangeIsBadInputOnEveryJSONRoute) {
  TempHome home;
  AppProcess app(home);
  for (const char* route :
       {"/api/call", "/api/work-state", "/api/call-checkpoint", "/api/metrics-config",
        "/api/import-reviews/ack", "/api/restore", "/api/schedule/update", "/api/dial-mode"}) {
    Reply r = app.post(route, R"({"lead_id":"1","client_at":1e400,"x":1e400})");
    EXPECT_EQ(r.status, 400) << route << " " << r.body;
    EXPECT_EQ(r.json()["error"], "number overflow parsing '1e400'") << route;
  }
}

}  // namespace
