#include "app/running_instance.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "http/client.h"
#include "http/json.h"
#include "platform/files.h"
#include "util/token.h"

namespace {

constexpr size_t kProofReadLimit = 2048;
const char* const kBadRecord = "保存された起動情報が正しくありません";

// http://127.0.0.1:<port> and nothing more.
bool parseRecordedURL(const std::string& url, int& port) {
  const std::string prefix = "http://127.0.0.1:";
  if (url.compare(0, prefix.size(), prefix) != 0) return false;
  std::string digits = url.substr(prefix.size());
  if (digits.empty() || digits.size() > 5) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  port = std::stoi(digits);
  return port >= 1 && port <= 65535;
}

Result<std::string> askForProof(int port, std::chrono::milliseconds timeout) {
  HttpClient client("127.0.0.1", port, timeout);
  ClientRequest request;
  request.target = "/api/config";
  request.bodyLimit = kProofReadLimit;
  Result<ClientReply> reply = client.send(request);
  if (!reply.ok()) return Error("Get \"/api/config\": " + reply.error().message());
  if (reply.value().status != 200) return Error("既存プロセスを確認できません");
  return std::move(reply.value().body);
}

}  // namespace

std::filesystem::path instanceRecordPath(const std::filesystem::path& dataDir) {
  return dataDir / "current_ui.json";
}

Status persistInstanceURL(const std::filesystem::path& dataDir, const std::string& url,
                          const std::string& proof) {
  JSON record;
  record["url"] = url;
  record["proof"] = proof;
  std::string text = record.dump() + "\n";
  std::filesystem::path path = instanceRecordPath(dataDir);
  Result<File> file = File::open(path, File::Mode::TruncatePrivate);
  if (!file.ok()) return file.error().prefixed("open " + path.string() + ": ");
  Status written = file.value().writeAll(text);
  Status closed = file.value().close();
  if (!written.ok()) return written.error().prefixed("write " + path.string() + ": ");
  if (!closed.ok()) return closed.error().prefixed("close " + path.string() + ": ");
  return OkStatus();
}

Status checkInstanceRecord(const instanceInfo& info) {
  int port = 0;
  if (!parseRecordedURL(info.url, port) || info.proof.size() != 48) return Error(kBadRecord);
  return OkStatus();
}

Result<std::string> findRunningInstance(const std::filesystem::path& dataDir,
                                        std::chrono::milliseconds timeout) {
  std::ifstream in(instanceRecordPath(dataDir), std::ios::binary);
  if (!in) return Error("open current_ui.json: " + std::string(std::strerror(errno)));
  std::stringstream raw;
  raw << in.rdbuf();
  JSON record = JSON::parse(raw.str(), nullptr, false);
  if (record.is_discarded() || !record.is_object()) return Error("current_ui.json: invalid JSON");
  instanceInfo info;
  if (record.contains("url") && record["url"].is_string()) info.url = record["url"];
  if (record.contains("proof") && record["proof"].is_string()) info.proof = record["proof"];
  Status shape = checkInstanceRecord(info);
  if (!shape.ok()) return shape.error();
  int port = 0;
  parseRecordedURL(info.url, port);

  Result<std::string> body = askForProof(port, timeout);
  if (!body.ok()) return body.error();
  std::istringstream bodyIn(body.value());
  JSON config;
  try {
    bodyIn >> config;
  } catch (const std::exception&) {
    return Error("起動中のアプリを認証できません");
  }
  if (!config.is_object() || !config.contains("instance_proof") ||
      !config["instance_proof"].is_string() ||
      !constantTimeEquals(config["instance_proof"].get<std::string>(), info.proof)) {
    return Error("起動中のアプリを認証できません");
  }
  return info.url;
}
