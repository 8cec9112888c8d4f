// The starts of the connection modes. Each opens its own listener and runs the
// phone-facing server on it; only one mode runs at a time, and pressing the
// button of the running mode again changes nothing. A failed start leaves the
// link off: the listener it opened closes with its server object.
#include "phonelink/lan_binding.h"
#include "phonelink/phone_relay.h"
#include "phonelink/phone_server.h"
#include "phonelink/server_certificate.h"
#include "phonelink/trusted_https_files.h"

namespace {

// Each mode has its own port. The error messages below quote these numbers literally, so a changed
// port needs its message changed too. Tailnet listens inside on kTailnetInternalPort and is
// reached on kTailnetHTTPSPort.
constexpr int kLANPort = 62102;
constexpr int kTailnetInternalPort = 62103;
constexpr int kTailnetHTTPSPort = 62104;
constexpr int kLANEasyPort = 62105;
constexpr int kTrustedHTTPSPort = 62106;

}  // namespace

// Called with mu held. nullopt means the link is off and the caller goes on to start. The same
// mode already running gives its current state unchanged. Any other running mode gives
// otherMessage.
std::optional<Result<JSON>> PhoneRelay::runningModeLocked(const char* wanted,
                                                          const char* otherModeMessage) {
  if (!linkOnLocked()) return std::nullopt;
  if (mode == wanted) return Result<JSON>(stateLocked());
  return Result<JSON>(Error(otherModeMessage));
}

Status PhoneRelay::recordStartedLocked(std::unique_ptr<PhoneServer> phoneServer,
                                       const PhoneServerConfig& config) {
  // Requests wait for mu until the fields below are recorded.
  Status serving = phoneServer->serve(*this, config);
  if (!serving.ok()) return serving.error();
  server = std::move(phoneServer);
  listener = config.listenerAddress;
  baseURL = config.baseURL;
  mode = config.mode;
  // These fields hold an earlier mode's data. Callers set tlsFingerprint, caFile or tailnetHost
  // only after this returns, because doing it before would be wiped here.
  tailnetHost.clear();
  tlsFingerprint.clear();
  caFile.clear();
  clearRequestAndSessionLocked();
  code.clear();
  qrSecret.clear();
  currentLead.clear();
  // Starts without a binding (Start, StartTailnet) leave the lan fields as they were.
  if (config.lanBinding) {
    lanNetwork = config.lanBinding->network;
    lanInterfaceIndex = config.lanBinding->interfaceIndex;
    lanLocalIP = config.lanLocalIP;
  }
  return OkStatus();
}

Result<JSON> PhoneRelay::StartLANEasy() {
  std::lock_guard<std::mutex> lock(mu);
  if (auto running =
          runningModeLocked(kModeLANEasy, "別の接続方式が動作中です。一度連携OFFにしてください")) {
    return *running;
  }
  std::string address = localIPv4();
  if (address.empty()) return Error("信頼できるLAN用プライベートIPv4を検出できません");
  std::optional<LANBinding> binding = selectLANBinding(address);
  // A binding with index 0 or below would fail every later currentLANBindingValid check, since
  // that check refuses such an index.
  if (!binding || binding->interfaceIndex <= 0) return Error("LANサブネットを確認できません");
  Result<std::unique_ptr<PhoneServer>> opened = PhoneServer::listen(address, kLANEasyPort);
  // A failed listen leaves nothing recorded, so the link stays off.
  if (!opened.ok()) return opened.error().prefixed("LANポート62105を使用できません: ");

  PhoneServerConfig config;
  config.mode = kModeLANEasy;
  config.listenerAddress = opened.value()->listenerAddress();
  config.baseURL = "http://" + config.listenerAddress;
  config.lanLocalIP = address;
  config.lanBinding = binding;
  Status started = recordStartedLocked(std::move(opened).value(), config);
  if (!started.ok()) return started.error();
  // The pairing is generated after recordStartedLocked, whose clearing of the code and secret
  // would otherwise erase it.
  attempts.clear();
  generatePairingLocked();
  return stateLocked();
}

Result<JSON> PhoneRelay::Start() {
  std::lock_guard<std::mutex> lock(mu);
  if (auto running =
          runningModeLocked(kModeLAN, "別のスマホ連携が起動中です。一度OFFにしてください")) {
    return *running;
  }
  std::string address = localIPv4();
  if (address.empty()) return Error("プライベートLANのIPv4アドレスが見つかりません");
  Result<std::unique_ptr<PhoneServer>> opened = PhoneServer::listen(address, kLANPort);
  if (!opened.ok()) return opened.error().prefixed("ポート62102を使えません: ");
  Result<MobileCertificate> certificate = secureMobileCertificate(store.dir, address, now_());
  if (!certificate.ok()) return certificate.error();
  // TLS is set on the listener before serve starts, so no connection is ever answered without it.
  Status tls = opened.value()->useTLS(certificate.value().identity);
  if (!tls.ok()) return tls.error();

  PhoneServerConfig config;
  config.mode = kModeLAN;
  config.listenerAddress = opened.value()->listenerAddress();
  config.baseURL = "https://" + config.listenerAddress;
  Status started = recordStartedLocked(std::move(opened).value(), config);
  if (!started.ok()) return started.error();
  // Set only after recording, which clears both.
  tlsFingerprint = certificate.value().fingerprint;
  caFile = certificate.value().caFile;
  return stateLocked();
}

Result<JSON> PhoneRelay::StartTailnet() {
  std::lock_guard<std::mutex> lock(mu);
  if (auto running =
          runningModeLocked(kModeTailnet, "LAN接続をOFFにしてから安全接続を開始してください")) {
    return *running;
  }
  Result<std::string> name = tailscaleDNSName(runTailscale);
  if (!name.ok()) return name.error();
  Result<std::unique_ptr<PhoneServer>> opened =
      PhoneServer::listen("127.0.0.1", kTailnetInternalPort);
  if (!opened.ok()) return opened.error().prefixed("スマホ用の内部ポート62103を使用できません: ");

  PhoneServerConfig config;
  config.mode = kModeTailnet;
  config.listenerAddress = opened.value()->listenerAddress();
  config.baseURL = "https://" + name.value() + ":" + std::to_string(kTailnetHTTPSPort);
  config.loopbackOnly = true;
  // Published before the server is recorded. If recording then fails, publishing is turned off
  // again so it does not point at a closed port.
  Status published = tailscaleServeOn(runTailscale);
  if (!published.ok()) return published.error();
  Status started = recordStartedLocked(std::move(opened).value(), config);
  if (!started.ok()) {
    (void)tailscaleServeOff(runTailscale);
    return started.error();
  }
  tailnetHost = name.value();
  return stateLocked();
}

Result<JSON> PhoneRelay::StartTrustedLANHTTPS() {
  std::lock_guard<std::mutex> lock(mu);
  if (auto running = runningModeLocked(kModeLANTrustedHTTPS,
                                       "別のスマホ接続が有効です。連携OFF後に切り替えてください")) {
    return *running;
  }
  Result<RootStorePtr> roots = systemTrustedRoots();
  if (!roots.ok()) return roots.error();
  Result<TrustedLANMaterial> material = loadTrustedLANMaterial(store.dir, roots.value().get());
  if (!material.ok()) return material.error();
  std::string address = localIPv4();
  // An empty address gives no binding and falls into the same error.
  std::optional<LANBinding> binding = address.empty() ? std::nullopt : selectLANBinding(address);
  if (!binding || binding->interfaceIndex <= 0) return Error("PCのプライベートLANが確認できません");
  // Checked before the port opens: the certificate's hostname must resolve only to this PC's
  // address.
  Status dns = trustedDNSPointsOnlyToPC(material.value().hostname, address, lookupAddresses);
  if (!dns.ok()) return dns.error();
  Result<std::unique_ptr<PhoneServer>> opened = PhoneServer::listen(address, kTrustedHTTPSPort);
  if (!opened.ok()) return opened.error().prefixed("HTTPSポート62106を開けません: ");
  Status tls = opened.value()->useTLS(material.value().identity.identity);
  if (!tls.ok()) return tls.error();

  PhoneServerConfig config;
  config.mode = kModeLANTrustedHTTPS;
  config.listenerAddress = opened.value()->listenerAddress();
  // The base URL uses the certificate's hostname rather than the IP, so the phone validates TLS
  // against that name.
  config.baseURL = "https://" + material.value().hostname + ":" + std::to_string(kTrustedHTTPSPort);
  config.lanLocalIP = address;
  config.lanBinding = binding;
  Status started = recordStartedLocked(std::move(opened).value(), config);
  if (!started.ok()) return started.error();
  attempts.clear();
  generatePairingLocked();
  return stateLocked();
}

Result<std::string> PhoneRelay::PublicCACertificate() {
  std::lock_guard<std::mutex> lock(mu);
  // recordStartedLocked clears caFile, and of the starts here only Start sets it again. Every
  // other mode gets this error.
  if (!linkOnLocked() || caFile.empty()) {
    return Error("スマホ連携をONにしてから証明書を取得してください");
  }
  // The file is read only if it is a regular file of at most 64 * 1024 = 65536 bytes.
  Result<std::string> bytes = readBoundedRegularFile(caFile, 64 * 1024);
  if (!bytes.ok()) return bytes.error();
  return bytes;
}
