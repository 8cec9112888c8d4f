// Mode "tailnet": the phone server on 127.0.0.1:62103, published to the tailnet
// by Tailscale. A stand-in `tailscale` first on PATH answers "status --json" as
// each test wants, records every command, and can be made to hang.
#include <signal.h>

#include "phonelink_fixture.h"

namespace testing_app {
namespace {

constexpr const char* kTailnetName = "office-pc.tail1234.ts.net";

class Tailnet : public PhoneLink {
 protected:
  // The skip comes before PhoneLink::SetUp, so no program is started for a test that cannot use
  // the script.
  void SetUp() override {
    if (underWine()) {
      GTEST_SKIP() << "the stand-in tailscale is a shell script, which a Windows program cannot "
                      "start";
    }
    PhoneLink::SetUp();
  }

  fs::path tools() const { return home.root / "tailscale-stand-in"; }
  fs::path calls() const { return tools() / "calls.log"; }

  // Runs before the program starts and supplies its environment. It writes the tailscale script,
  // makes it executable and gives it a Running status. It then prepends its folder to PATH, so
  // this script is found before any other tailscale.
  std::map<std::string, std::string> programEnvironment() override {
    fs::create_directories(tools());
    std::ofstream script(tools() / "tailscale");
    // Every call appends its arguments to calls.log. With a hang file present, the script writes
    // its pid and execs sleep, so that pid becomes the sleeping process. status prints
    // status.json, and serve fails while serve-fails exists.
    script << "#!/bin/sh\n"
              "here=$(dirname \"$0\")\n"
              "echo \"$*\" >> \"$here/calls.log\"\n"
              "if [ -e \"$here/hang\" ]; then echo $$ > \"$here/hung.pid\"; exec sleep 100; fi\n"
              "case \"$1\" in\n"
              "  status) cat \"$here/status.json\" ;;\n"
              "  serve) if [ -e \"$here/serve-fails\" ]; then\n"
              "           echo 'Serve is not enabled on your tailnet.'; exit 1; fi ;;\n"
              "esac\n";
    script.close();
    fs::permissions(tools() / "tailscale", fs::perms::owner_all);
    setStatus("Running", std::string(kTailnetName) + ".");
    const char* path = std::getenv("PATH");
    // When PATH is unset, /usr/bin:/bin follows the script's folder, so the shell tools the script
    // calls are still found.
    return {{"PATH", tools().string() + ":" + (path ? path : "/usr/bin:/bin")}};
  }

  // The values are pasted into the JSON unescaped, so callers pass only names without quotes or
  // backslashes.
  void setStatus(const std::string& state, const std::string& name) {
    std::ofstream(tools() / "status.json")
        << R"({"BackendState":")" << state << R"(","Self":{"DNSName":")" << name << R"("}})";
  }

  // A missing calls.log reads as an empty list; the refusal test relies on this after removing it.
  std::vector<std::string> commands() {
    std::vector<std::string> lines;
    std::ifstream in(calls());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // A request as the local Tailscale service forwards it: from loopback, in the PC's namespace.
  Reply forwarded(const std::string& path, const std::string& host) {
    return rawRequestFrom(
        lan.pc, "127.0.0.1", "127.0.0.1", 62103,
        "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
  }

  bool internalPortOpen() {
    int fd = connectFrom(lan.pc, "127.0.0.1", "127.0.0.1", 62103);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }
};

// These must equal, word for word, the arguments the program passes to tailscale, because the
// tests compare them with lines of calls.log.
const std::string kServeOn = "serve --bg --https=62104 http://127.0.0.1:62103";
const std::string kServeOff = "serve --https=62104 off";

TEST_F(Tailnet, StartPublishesTheLoopbackServerAndStopWithdrawsIt) {
  Reply started = startMode("/api/mobile/start-safe");
  ASSERT_EQ(started.status, 200) << started.body;
  json s = started.json();
  EXPECT_EQ(s["connection_mode"], "tailnet");
  EXPECT_EQ(s["url"], "https://office-pc.tail1234.ts.net:62104/mobile");
  EXPECT_EQ(s["transport"], "https");
  EXPECT_EQ(s["code_active"], false);
  EXPECT_EQ(s["qr_active"], false);
  // Start runs exactly two commands, in this order: the status query, then publishing 62104 onto
  // the loopback port.
  EXPECT_EQ(commands(), (std::vector<std::string>{"status --json", kServeOn}));

  EXPECT_EQ(forwarded("/mobile", "office-pc.tail1234.ts.net:62104").status, 200);
  EXPECT_EQ(forwarded("/mobile", "127.0.0.1:62103").status, 200);
  // Only the tailnet name with port 62104 and the loopback address with 62103 pass the Host check.
  // Any other host gets 403 with the body "host".
  Reply foreignHost = forwarded("/mobile", "evil.example.com");
  EXPECT_EQ(foreignHost.status, 403);
  EXPECT_EQ(trimmedBody(foreignHost), "host");
  // Nothing on the LAN reaches the internal port.
  EXPECT_LT(connectFrom(lan.phone, kPhoneAddress, kPCAddress, 62103), 0);

  // The button of the running mode changes nothing and runs nothing.
  Reply again = app->post("/api/mobile/start-safe", "");
  EXPECT_EQ(again.json(), s);
  // The count is still two: the repeated start neither queries status nor publishes again.
  EXPECT_EQ(commands().size(), 2u);
  EXPECT_EQ(errorOf(startLAN()), "別の接続方式が動作中です。一度連携OFFにしてください");

  ASSERT_EQ(app->post("/api/mobile/stop", "").status, 200);
  EXPECT_EQ(commands().back(), kServeOff);
  EXPECT_FALSE(internalPortOpen());

  // A failed switch-off is only a warning: the link is off regardless.
  ASSERT_EQ(startMode("/api/mobile/start-safe").status, 200);
  // From here the script's serve exits 1, so the serve-off that stop issues fails.
  std::ofstream(tools() / "serve-fails");
  ASSERT_EQ(app->post("/api/mobile/stop", "").status, 200);
  EXPECT_EQ(state()["enabled"], false);
  // The warning is polled for in stderr. Its text includes the script's output and the exit
  // status.
  EXPECT_TRUE(eventually([&] {
    return app->stderrText().find(
               "Tailscale Serve停止警告: ポート62104のServe停止に失敗: "
               "Serve is not enabled on your tailnet.: exit status 1") != std::string::npos;
  })) << app->stderrText();
}

TEST_F(Tailnet, RefusalsOpenNothing) {
  struct Case {
    const char* what;
    std::string state, name;
    bool serveFails;
    std::string error;
  };
  // The first four cases fail on the status reply and log only status --json. The last passes the
  // name checks and fails at serve, so two commands are logged. "office-" ends a label with a
  // hyphen, "office_pc" holds an underscore, and example.com is no tailnet name.
  std::vector<Case> cases = {
      {"not running", "Stopped", "office-pc.tail1234.ts.net.", false,
       "Tailscaleが接続されていません（状態: Stopped）"},
      {"not a tailnet name", "Running", "office-pc.example.com.", false,
       "TailscaleのDNS名を確認できません"},
      {"label ends with a hyphen", "Running", "office-.tail1234.ts.net", false,
       "Tailscale DNS名が不正です"},
      {"underscore", "Running", "office_pc.tail1234.ts.net", false,
       "Tailscale DNS名に使用できない文字があります"},
      {"publication refused", "Running", "office-pc.tail1234.ts.net.", true,
       "非公開HTTPSを開始できません。TailscaleのHTTPS設定とアクセス許可を確認してください: "
       "Serve is not enabled on your tailnet. (exit status 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setStatus(c.state, c.name);
    // serve-fails and calls.log are reset on every round so one case's script state never leaks
    // into the next.
    fs::remove(tools() / "serve-fails");
    if (c.serveFails) std::ofstream(tools() / "serve-fails");
    fs::remove(calls());
    Reply refused = startMode("/api/mobile/start-safe");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(errorOf(refused), c.error);
    EXPECT_EQ(state()["enabled"], false);
    EXPECT_FALSE(internalPortOpen());
    EXPECT_EQ(commands().size(), c.serveFails ? 2u : 1u);
  }
  // Stop answers 200 even with nothing running, and it withdraws consent, so the next start gets
  // 403.
  Reply noConsent = app->post("/api/mobile/stop", "");
  ASSERT_EQ(noConsent.status, 200);
  Reply refused = app->post("/api/mobile/start-safe", "");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(errorOf(refused), "テレアポ画面で利用条件を確認・同意してから接続してください");
}

TEST_F(Tailnet, AHungTailscaleIsKilledAtTheLimit) {
  std::ofstream(tools() / "hang");
  auto began = TestClock::now();
  Reply refused = startMode("/api/mobile/start-safe");
  auto took = TestClock::now() - began;
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(errorOf(refused),
            "Tailscaleに接続できません（サインイン・接続状態を確認）: killed after 12 seconds");
  // The lower bound shows the program waited out its limit. The upper bound, far below the
  // script's 100-second sleep, shows it did not wait for the script.
  EXPECT_GE(took, std::chrono::seconds(11));
  EXPECT_LT(took, std::chrono::seconds(40));
  // hung.pid holds the pid that exec turned into sleep, so kill with signal 0 failing means that
  // process is gone.
  pid_t hung = std::stoi(readFile(tools() / "hung.pid"));
  EXPECT_TRUE(eventually([&] { return ::kill(hung, 0) != 0; }));
  EXPECT_FALSE(internalPortOpen());
}

TEST_F(Tailnet, WithoutTheProgramTheOperatorIsToldToInstallIt) {
  fs::remove(tools() / "tailscale");
  app.reset();
  // PATH is this folder alone, now without the script, so the program has no tailscale to find.
  startApp({{"PATH", tools().string()}});  // a folder without the program
  Reply refused = startMode("/api/mobile/start-safe");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(
      errorOf(refused),
      "Tailscaleに接続できません（サインイン・接続状態を確認）: "
      "TailscaleがPCにインストールされていません。まず公式アプリを導入しサインインしてください");
}

}  // namespace
}  // namespace testing_app
