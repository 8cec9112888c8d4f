// The application shell over HTTP: the guard, the token, static files, second
// launch, shutdown and concurrency, against the real program.
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <fstream>
#include <thread>

#include "harness.h"
#include "http/client.h"

using namespace testing_app;

namespace {

// Each test gets a fresh TempHome and a program started on it. Members are built in declaration
// order, so home exists before app is built from it, and app is destroyed before home.
class Shell : public ::testing::Test {
 protected:
  TempHome home;
  std::unique_ptr<AppProcess> app = std::make_unique<AppProcess>(home);
};

TEST_F(Shell, TheGuardRefusesForeignHostsOriginsAndCrossSiteRequests) {
  struct Case {
    Headers headers;
    int status;
    std::string body;
  };
  std::string host = "127.0.0.1:" + std::to_string(app->port);
  const Case cases[] = {
      {{{"Host", "localhost:" + std::to_string(app->port)}}, 403, "invalid local host\n"},
      {{{"Host", "evil.example"}}, 403, "invalid local host\n"},
      {{{"Origin", "http://127.0.0.1:1"}}, 403, "cross-origin request denied\n"},
      {{{"Origin", "http://localhost:" + std::to_string(app->port)}},
       403,
       "cross-origin request denied\n"},
      {{{"Sec-Fetch-Site", "cross-site"}}, 403, "cross-site request denied\n"},
      {{{"Sec-Fetch-Site", "same-origin"}}, 200, ""},
      {{{"Sec-Fetch-Site", "same-site"}}, 200, ""},
      {{{"Sec-Fetch-Site", "none"}}, 200, ""},
      {{{"Origin", app->url}}, 200, ""},
  };
  // The same cases run against the page and an API route, so the guard must answer alike on both.
  for (const char* path : {"/", "/api/config"}) {
    for (const Case& c : cases) {
      // The false argument leaves the token out, as the 403 against the 200 in
      // ApiRoutesNeedTheTokenButConfigDoesNot shows, so only the guard decides the status here.
      Reply r = app->get(path, false, c.headers);
      EXPECT_EQ(r.status, c.status) << path;
      // A refusal is plain text with nosniff but carries neither X-Frame-Options nor
      // Cache-Control, so those headers are only expected on requests that pass the guard.
      if (c.status == 403) {
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
        EXPECT_FALSE(r.headers.count("X-Frame-Options"));
        EXPECT_FALSE(r.headers.count("Cache-Control"));
      } else {
        EXPECT_EQ(r.header("X-Frame-Options"), "DENY");
        EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer");
        EXPECT_EQ(r.header("Cache-Control"), "no-store");
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
      }
    }
  }
}

TEST_F(Shell, ApiRoutesNeedTheTokenButConfigDoesNot) {
  // Config answers a POST with no token as well as a GET.
  Reply config = app->send("POST", "/api/config", "", false);
  ASSERT_EQ(config.status, 200);
  EXPECT_EQ(config.body.back(), '\n');
  auto c = config.json();
  // The reply's key order is checked, and instance_proof must come first.
  EXPECT_EQ(c.begin().key(), "instance_proof");
  EXPECT_EQ(c["token"], app->token);
  EXPECT_EQ(c["version"], "Mondrel-v1.3.0");
  // The proof is 48 characters, the same length as the token probed below.
  EXPECT_EQ(c["instance_proof"].get<std::string>().size(), 48u);
  // A second request in the same run returns the same proof.
  EXPECT_EQ(app->get("/api/config", false).json()["instance_proof"], c["instance_proof"]);

  Reply none = app->get("/api/support/diagnostics", false);
  EXPECT_EQ(none.status, 403);
  EXPECT_EQ(none.body, "{\"error\":\"認証エラー\"}\n");
  // A token of the right length but the wrong value is refused.
  Reply wrong =
      app->get("/api/support/diagnostics", false, {{"X-Preview-Token", std::string(48, 'a')}});
  EXPECT_EQ(wrong.status, 403);
  // The real token less its last character is refused, so a prefix never passes.
  Reply shortToken =
      app->get("/api/support/diagnostics", false, {{"X-Preview-Token", app->token.substr(0, 47)}});
  EXPECT_EQ(shortToken.status, 403);
  Reply ok = app->get("/api/support/diagnostics");
  EXPECT_EQ(ok.status, 200);
}

TEST_F(Shell, DiagnosticsReportHealthWithoutBackups) {
  Reply r = app->get("/api/support/diagnostics");
  ASSERT_EQ(r.status, 200);
  auto d = r.json();
  std::vector<std::string> keys;
  // The keys are collected in the order the reply writes them, and that order is compared exactly.
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "platform", "sqlite_ok", "backup_count",
                                            "checked_at"}));
  EXPECT_EQ(d["sqlite_ok"], true);
  EXPECT_EQ(d["backup_count"], 0);
  EXPECT_EQ(d["platform"], underWine() ? "windows/amd64" : "linux/amd64");

  // Only accepted names count; other files and folders in the backup folder do not.
  fs::create_directories(home.backupDir() / "Velmora_Kestova_Free_v1_dir.sqlite3");
  // Of the three entries made here, only this regular file is expected to count. The folder with a
  // matching name and the file with another name are left out, giving backup_count 1.
  std::ofstream(home.backupDir() / "Velmora_Kestova_Free_v1_1.sqlite3") << "x";
  std::ofstream(home.backupDir() / "other.sqlite3") << "x";
  EXPECT_EQ(app->get("/api/support/diagnostics").json()["backup_count"], 1);
  // A wrong method gets 405 with an empty body.
  EXPECT_EQ(app->post("/api/support/diagnostics", "").status, 405);
  EXPECT_EQ(app->post("/api/support/diagnostics", "").body, "");
}

TEST_F(Shell, StaticFilesRedirectsAndNotFound) {
  Reply page = app->get("/", false);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("Velmora Kestova"), std::string::npos);

  // /index.html redirects permanently to / and keeps the query string as it is.
  Reply redirect = app->get("/index.html?callback_lead=5", false);
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.header("Location"), "/?callback_lead=5");
  EXPECT_EQ(app->get("/index.html", false).header("Location"), "/");

  // An unknown static path and an unknown API route get the same plain-text 404.
  for (const char* path : {"/missing.js", "/api/no-such-route"}) {
    Reply missing = app->get(path, false);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(missing.body, "404 page not found\n");
    EXPECT_EQ(missing.header("Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST_F(Shell, StaticFilesGoOutInTheirStoredBrotliFormToClientsThatAcceptIt) {
  for (const char* path : {"/", "/app.js", "/style.css"}) {
    Reply plain = app->get(path, false);
    // Brotli is listed among other encodings; its presence alone should select the stored br form.
    Reply packed = app->get(path, false, {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_EQ(plain.status, 200) << path;
    EXPECT_EQ(plain.header("Content-Encoding"), "") << path;
    EXPECT_EQ(packed.header("Content-Encoding"), "br") << path;
    EXPECT_EQ(packed.header("Vary"), "Accept-Encoding") << path;
    EXPECT_LT(packed.body.size(), plain.body.size()) << path;
    // BrotliDecoderDecompress takes the buffer's capacity in size and writes back the length it
    // decoded. It fails if the output would not fit, so the buffer is sized to the plain body.
    std::string unpacked(plain.body.size(), '\0');
    size_t size = unpacked.size();
    ASSERT_EQ(BrotliDecoderDecompress(packed.body.size(),
                                      reinterpret_cast<const uint8_t*>(packed.body.data()), &size,
                                      reinterpret_cast<uint8_t*>(unpacked.data())),
              BROTLI_DECODER_RESULT_SUCCESS)
        << path;
    // Trimming to the decoded length lets the comparison also catch a short decode.
    unpacked.resize(size);
    EXPECT_EQ(unpacked, plain.body) << path;
  }
  // A q of 0 marks br as not acceptable, so the plain form must be sent even though br is named.
  Reply refused = app->get("/", false, {{"Accept-Encoding", "br;q=0, gzip"}});
  EXPECT_EQ(refused.header("Content-Encoding"), "");
}

TEST_F(Shell, ShutdownAnswersTwiceStopsOnceAndRemovesTheRecord) {
  // A GET to shutdown is a 405 with an empty body and leaves the program running.
  EXPECT_EQ(app->get("/api/app/shutdown").status, 405);
  EXPECT_EQ(app->get("/api/app/shutdown").body, "");
  EXPECT_TRUE(app->running());

  // Both POSTs must be answered with the same body; the second arrives while the program is
  // already stopping.
  for (int i = 0; i < 2; ++i) {
    Reply r = app->post("/api/app/shutdown", "");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"message\":\"終了します。ブラウザのタブを閉じてください\",\"ok\":true}\n");
  }
  // The program still exits exactly once with status 0, and the instance record is gone.
  EXPECT_EQ(app->waitExit(), 0);
  EXPECT_FALSE(fs::exists(home.dataDir() / "current_ui.json"));
}

TEST_F(Shell, SixtyFourHeldConnectionsDoNotStopTheNextRequest) {
  std::vector<int> held;
  // Each of the 64 sockets sends a request line and Host header but never the blank line that ends
  // the headers.
  for (int i = 0; i < 64; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(app->port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Half a request: the server keeps waiting for the rest of the headers.
    std::string partial =
        "GET /api/config HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app->port) + "\r\n";
    ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
    // The descriptors stay open until the end, so every connection remains held while the next
    // request is made.
    held.push_back(fd);
  }
  // A pooled server would hold this for the 10 s header time-out.
  HttpClient client("127.0.0.1", app->port, std::chrono::seconds(5));
  ClientRequest config;
  config.target = "/api/config";
  Result<ClientReply> r = client.send(config);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r.value().status, 200);
  // The held connections are closed only after the check.
  for (int fd : held) ::close(fd);
}

TEST(Signals, InterruptAndTerminateEndTheProgramInOrder) {
  if (underWine()) GTEST_SKIP() << "POSIX signals: Windows has none; the program ends by its route";
  // Each signal gets its own home and process, so the second run does not see the first's record
  // or log.
  for (int signal : {SIGINT, SIGTERM}) {
    TempHome home;
    AppProcess app(home);
    app.kill(signal);
    // A signal must end the program like a clean shutdown: status 0 and the record removed.
    EXPECT_EQ(app.waitExit(), 0) << signal;
    EXPECT_FALSE(fs::exists(home.dataDir() / "current_ui.json")) << signal;
    // The log must not contain the warning line searched for here.
    EXPECT_EQ(readFile(home.dataDir() / "app.log").find("アプリ終了警告"), std::string::npos);
  }
}

TEST(SecondLaunch, HandsTheBrowserToTheRunningInstance) {
  TempHome home;
  AppProcess first(home);
  waitForBrowserOpens(home, 1);  // the first instance's own tab
  // The log is captured before the second launch so it can be shown to be untouched afterwards.
  std::string logBefore = readFile(home.dataDir() / "app.log");
  AppProcess second(home, {}, false);
  EXPECT_EQ(second.waitExit(), 0);
  // Windows' URL handler hands the browser the address with its root path.
  std::string opened = first.url + (underWine() ? "/" : "") + "\n";
  // The browser log should hold two identical lines: the first instance's own tab and the one the
  // second launch asked it to open.
  EXPECT_EQ(waitForBrowserOpens(home, 2), opened + opened);
  // The second launch writes nothing to stdout and nothing to the log, and the first keeps
  // running.
  EXPECT_EQ(second.stdoutText(), "");
  EXPECT_EQ(readFile(home.dataDir() / "app.log"), logBefore);
  EXPECT_TRUE(first.running());
}

TEST(SecondLaunch, ARecordThatDoesNotProveItselfShowsTheAlreadyRunningMessage) {
  TempHome home;
  AppProcess first(home);
  waitForBrowserOpens(home, 1);  // the first instance's own tab
  // A proof of 48 'f' characters has the right length but differs from the real one.
  std::string proof(48, 'f');
  std::string good = first.url;
  // Each record differs from a good one in one way: wrong proof, localhost host, https scheme,
  // trailing slash, query, fragment, user info, port 0, port 65536, a proof one character short,
  // or no JSON at all. Every one must fail the check.
  const std::string records[] = {
      "{\"url\":\"" + good + "\",\"proof\":\"" + proof + "\"}\n",  // another proof
      "{\"url\":\"http://localhost:" + std::to_string(first.port) + "\",\"proof\":\"" + proof +
          "\"}",
      "{\"url\":\"https://127.0.0.1:" + std::to_string(first.port) + "\",\"proof\":\"" + proof +
          "\"}",
      "{\"url\":\"" + good + "/\",\"proof\":\"" + proof + "\"}",
      "{\"url\":\"" + good + "?a=1\",\"proof\":\"" + proof + "\"}",
      "{\"url\":\"" + good + "#x\",\"proof\":\"" + proof + "\"}",
      "{\"url\":\"http://u@127.0.0.1:" + std::to_string(first.port) + "\",\"proof\":\"" + proof +
          "\"}",
      "{\"url\":\"http://127.0.0.1:0\",\"proof\":\"" + proof + "\"}",
      "{\"url\":\"http://127.0.0.1:65536\",\"proof\":\"" + proof + "\"}",
      "{\"url\":\"" + good + "\",\"proof\":\"" + proof.substr(1) + "\"}",
      "not json",
  };
  for (const std::string& record : records) {
    // The record is overwritten with trunc on each round, so no earlier variant is left behind.
    std::ofstream(home.dataDir() / "current_ui.json", std::ios::trunc) << record;
    std::string browserBefore = readFile(home.browserLog());
    AppProcess second(home, {}, false);
    EXPECT_EQ(second.waitExit(), 0) << record;
    EXPECT_NE(second.stderrText().find("既にVelmora Kestova Freeが起動しています。"),
              std::string::npos)
        << record;
    // Since the record did not prove itself, no browser is opened.
    EXPECT_EQ(readFile(home.browserLog()), browserBefore) << record;
  }
  EXPECT_TRUE(first.running());
}

TEST(StartUp, AnUnopenableDatabaseIsFatal) {
  TempHome home;
  // A folder at the database path makes the open fail.
  fs::create_directories(home.databasePath());  // a folder where the file should be
  AppProcess app(home, {}, false);
  // Start-up ends with status 1, and the same message is written both to stderr and to app.log.
  EXPECT_EQ(app.waitExit(), 1);
  std::string err = app.stderrText();
  EXPECT_NE(err.find("SQLiteを開けません: "), std::string::npos) << err;
  EXPECT_NE(err.find("app.log を確認してください。"), std::string::npos);
  EXPECT_NE(readFile(home.dataDir() / "app.log").find("SQLiteを開けません: "), std::string::npos);
}

TEST(StartUp, ACrashLeavesTheRecordAndTheNextLaunchReplacesIt) {
  TempHome home;
  std::string oldURL;
  {
    AppProcess crashed(home);
    oldURL = crashed.url;
    // SIGKILL gives the program no chance to clean up, so the record stays behind. The closing
    // brace then destroys the crashed process object.
    crashed.kill(SIGKILL);
    crashed.waitExit();
  }
  ASSERT_TRUE(fs::exists(home.dataDir() / "current_ui.json"));
  AppProcess next(home);
  // The next launch must not reuse the old address, and it rewrites the record with its own.
  EXPECT_NE(next.url, oldURL);
  EXPECT_NE(readFile(home.dataDir() / "current_ui.json").find(next.url), std::string::npos);
}

}  // namespace
