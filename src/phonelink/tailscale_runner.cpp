#include "phonelink/tailscale_runner.h"

#include <algorithm>
#include <filesystem>

#include "http/json.h"
#include "platform/child_process.h"
#include "platform/tailscale_program.h"
#include "util/text.h"

namespace {

// Tailscale names every device of a tailnet under this domain.
constexpr std::string_view kTailnetSuffix = ".ts.net";
constexpr size_t kLongestTailnetName = 240;

bool validLabelChar(char c) {
  return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

Status checkTailnetLabels(const std::string& name) {
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    std::string label = name.substr(start, dot == std::string::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return Error("Tailscale DNS名が不正です");
    }
    for (char c : label) {
      if (!validLabelChar(c)) return Error("Tailscale DNS名に使用できない文字があります");
    }
    if (dot == std::string::npos) return OkStatus();
    start = dot + 1;
  }
}

std::string lowerASCII(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

Result<std::string> tailscaleBinary() {
  std::filesystem::path found = findTailscaleProgram();
  if (!found.empty()) return found.string();
  return Error(
      "TailscaleがPCにインストールされていません。まず公式アプリを導入しサインインしてください");
}

TailscaleRun runTailscaleProgram(const std::vector<std::string>& args) {
  Result<std::string> binary = tailscaleBinary();
  if (!binary.ok()) return TailscaleRun{"", binary.error()};
  ChildRun run;
  run.argv = {binary.value()};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.timeLimit = kTailscaleTimeLimit;
  run.outputLimit = 1024 * 1024;
  Result<ChildResult> ran = runChild(run);
  if (!ran.ok()) return TailscaleRun{"", ran.error()};
  const ChildResult& child = ran.value();
  TailscaleRun out{child.out + child.err, std::nullopt};
  if (child.timedOut) {
    out.error = Error("killed after " + std::to_string(kTailscaleTimeLimit.count()) + " seconds");
  } else if (child.exitCode != 0) {
    out.error = Error("exit status " + std::to_string(child.exitCode));
  }
  return out;
}

Result<std::string> tailnetNameFromStatus(const std::string& statusJSON) {
  std::string state, dnsName;
  try {
    nlohmann::json status = nlohmann::json::parse(statusJSON);
    if (!status.is_object()) return Error("Tailscaleの状態を読めません: not a JSON object");
    if (status.contains("BackendState")) state = status["BackendState"].get<std::string>();
    if (status.contains("Self") && !status["Self"].is_null() &&
        status["Self"].contains("DNSName")) {
      dnsName = status["Self"]["DNSName"].get<std::string>();
    }
  } catch (const nlohmann::json::exception& e) {
    return Error(std::string("Tailscaleの状態を読めません: ") + e.what());
  }
  if (state != "Running") return Error("Tailscaleが接続されていません（状態: " + state + "）");
  if (!dnsName.empty() && dnsName.back() == '.') dnsName.pop_back();
  std::string name = lowerASCII(dnsName);
  size_t dots = std::count(name.begin(), name.end(), '.');
  bool suffixed =
      name.size() >= kTailnetSuffix.size() &&
      name.compare(name.size() - kTailnetSuffix.size(), kTailnetSuffix.size(), kTailnetSuffix) == 0;
  if (name.size() > kLongestTailnetName || !suffixed || dots < 3) {
    return Error("TailscaleのDNS名を確認できません");
  }
  Status labels = checkTailnetLabels(name);
  if (!labels.ok()) return labels.error();
  return name;
}

Result<std::string> tailscaleDNSName(const TailscaleRunner& run) {
  TailscaleRun status = run({"status", "--json"});
  if (status.error) {
    return status.error->prefixed("Tailscaleに接続できません（サインイン・接続状態を確認）: ");
  }
  return tailnetNameFromStatus(status.output);
}

Status tailscaleServeOn(const TailscaleRunner& run) {
  TailscaleRun served = run({"serve", "--bg", "--https=62104", "http://127.0.0.1:62103"});
  if (!served.error) return OkStatus();
  return Error(
      "非公開HTTPSを開始できません。TailscaleのHTTPS設定とアクセス許可を確認してください: " +
      trimSpace(served.output) + " (" + served.error->message() + ")");
}

Status tailscaleServeOff(const TailscaleRunner& run) {
  TailscaleRun stopped = run({"serve", "--https=62104", "off"});
  if (!stopped.error) return OkStatus();
  return Error("ポート62104のServe停止に失敗: " + trimSpace(stopped.output) + ": " +
               stopped.error->message());
}
