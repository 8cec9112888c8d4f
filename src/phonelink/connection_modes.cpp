// The starts of the connection modes. Each opens its own listener and runs the
// phone-facing server on it; only one mode runs at a time, and pressing the
// button of the running mode again changes nothing.
#include "phonelink/lan_binding.h"
#include "phonelink/phone_relay.h"
#include "phonelink/phone_server.h"

namespace {

constexpr int kLANEasyPort = 62105;

}  // namespace

Result<JSON> PhoneRelay::StartLANEasy() {
  std::lock_guard<std::mutex> lock(mu);
  if (linkOnLocked()) {
    if (mode == kModeLANEasy) return stateLocked();
    return Error("別の接続方式が動作中です。一度連携OFFにしてください");
  }
  std::string address = localIPv4();
  if (address.empty()) return Error("信頼できるLAN用プライベートIPv4を検出できません");
  std::optional<LANBinding> binding = selectLANBinding(address);
  if (!binding || binding->interfaceIndex <= 0) return Error("LANサブネットを確認できません");
  Result<std::unique_ptr<PhoneServer>> opened = PhoneServer::listen(address, kLANEasyPort);
  if (!opened.ok()) return opened.error().prefixed("LANポート62105を使用できません: ");
  std::unique_ptr<PhoneServer> phoneServer = std::move(opened).value();

  PhoneServerConfig config;
  config.mode = kModeLANEasy;
  config.listenerAddress = phoneServer->listenerAddress();
  config.baseURL = "http://" + config.listenerAddress;
  config.lanLocalIP = address;
  config.lanBinding = binding;
  // Requests wait for mu until the fields below are recorded.
  Status serving = phoneServer->serve(*this, config);
  if (!serving.ok()) return serving.error();

  server = std::move(phoneServer);
  listener = config.listenerAddress;
  baseURL = config.baseURL;
  lanNetwork = binding->network;
  lanInterfaceIndex = binding->interfaceIndex;
  lanLocalIP = address;
  mode = kModeLANEasy;
  tailnetHost.clear();
  tlsFingerprint.clear();
  caFile.clear();
  pendingID.clear();
  session.clear();
  code.clear();
  qrSecret.clear();
  approved = false;
  currentLead.clear();
  attempts.clear();
  generatePairingLocked();
  return stateLocked();
}
