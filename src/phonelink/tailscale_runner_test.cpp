#include "phonelink/tailscale_runner.h"

#include <gtest/gtest.h>

namespace {

std::string status(const std::string& state, const std::string& name) {
  return R"({"Version":"1","BackendState":")" + state + R"(","Self":{"DNSName":")" + name +
         R"(","HostName":"pc"},"Peer":{}})";
}

TEST(TailnetName, StatusOutputRules) {
  struct Case {
    std::string output;
    std::string nameOrError;
  };
  const std::string bad = "TailscaleのDNS名を確認できません";
  const std::string badLabel = "Tailscale DNS名が不正です";
  const std::string badChar = "Tailscale DNS名に使用できない文字があります";
  std::vector<Case> cases = {
      {status("Running", "Office-PC.Tail1234.ts.net."), "office-pc.tail1234.ts.net"},
      {status("Running", "pc.tail-1.ts.net"), "pc.tail-1.ts.net"},
      {status("Stopped", "pc.tail1234.ts.net."), "Tailscaleが接続されていません（状態: Stopped）"},
      {status("NeedsLogin", ""), "Tailscaleが接続されていません（状態: NeedsLogin）"},
      {R"({"Self":{"DNSName":"pc.tail1234.ts.net."}})", "Tailscaleが接続されていません（状態: ）"},
      {status("Running", "pc.tail1234.example.net."), bad},
      {status("Running", "tail1234.ts.net."), bad},
      {status("Running", ""), bad},
      {status("Running", std::string(235, 'a') + ".b.ts.net"), bad},
      {status("Running", "-pc.tail1234.ts.net"), badLabel},
      {status("Running", "pc-.tail1234.ts.net"), badLabel},
      {status("Running", "pc..tail1234.ts.net"), badLabel},
      {status("Running", std::string(64, 'a') + ".tail1234.ts.net"), badLabel},
      {status("Running", "my_pc.tail1234.ts.net"), badChar},
      {status("Running", "pc\xC3\xA9.tail1234.ts.net"), badChar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    Result<std::string> name = tailnetNameFromStatus(c.output);
    EXPECT_EQ(name.ok() ? name.value() : name.error().message(), c.nameOrError);
  }
  for (const char* undecodable : {"not json", "[1,2]", R"({"BackendState":5})"}) {
    SCOPED_TRACE(undecodable);
    Result<std::string> name = tailnetNameFromStatus(undecodable);
    ASSERT_FALSE(name.ok());
    EXPECT_EQ(name.error().message().rfind("Tailscaleの状態を読めません: ", 0), 0u);
  }
}

// A runner that answers from a script of outputs and records the commands.
struct ScriptedRunner {
  std::vector<std::vector<std::string>> calls;
  TailscaleRun answer;
  TailscaleRunner runner() {
    return [this](const std::vector<std::string>& args) {
      calls.push_back(args);
      return answer;
    };
  }
};

TEST(TailscaleCommands, CommandLinesAndTheirFailures) {
  ScriptedRunner tailscale;
  tailscale.answer = {status("Running", "pc.tail1234.ts.net."), std::nullopt};
  Result<std::string> name = tailscaleDNSName(tailscale.runner());
  ASSERT_TRUE(name.ok());
  EXPECT_TRUE(tailscaleServeOn(tailscale.runner()).ok());
  EXPECT_TRUE(tailscaleServeOff(tailscale.runner()).ok());
  std::vector<std::vector<std::string>> expected = {
      {"status", "--json"},
      {"serve", "--bg", "--https=62104", "http://127.0.0.1:62103"},
      {"serve", "--https=62104", "off"}};
  EXPECT_EQ(tailscale.calls, expected);

  tailscale.answer = {"  Serve is not enabled on your tailnet.\n", Error("exit status 1")};
  Status on = tailscaleServeOn(tailscale.runner());
  ASSERT_FALSE(on.ok());
  EXPECT_EQ(on.error().message(),
            "非公開HTTPSを開始できません。TailscaleのHTTPS設定とアクセス許可を確認してください: "
            "Serve is not enabled on your tailnet. (exit status 1)");
  Status off = tailscaleServeOff(tailscale.runner());
  ASSERT_FALSE(off.ok());
  EXPECT_EQ(off.error().message(),
            "ポート62104のServe停止に失敗: Serve is not enabled on your tailnet.: exit status 1");
  Result<std::string> unreachable = tailscaleDNSName(tailscale.runner());
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().message(),
            "Tailscaleに接続できません（サインイン・接続状態を確認）: exit status 1");
}

}  // namespace
