// PhoneRelay: everything about the link between the PC and one smartphone — the
// running connection mode and its phone-facing server, the one-time pairing
// secrets, the single pending pairing request, the single approved session, the
// lead the phone is to show and the browser tabs that compete for it. One relay
// per process. Every operation takes `mu` for its whole run; none calls the
// Store while holding it (handlers read leads between two relay calls and the
// relay re-checks afterwards). Operations that expect `mu` held end in Locked.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/json.h"
#include "phonelink/ip_network.h"
#include "phonelink/pairing_attempts.h"
#include "phonelink/tab_watch_keeper.h"
#include "phonelink/tailscale_runner.h"
#include "phonelink/trusted_dns.h"
#include "storage/store.h"
#include "util/result.h"

class PhoneServer;
struct PhoneServerConfig;

inline constexpr const char* kModeLANEasy = "lan_easy";
inline constexpr const char* kModeLAN = "lan";
inline constexpr const char* kModeTailnet = "tailnet";
inline constexpr const char* kModeLANTrustedHTTPS = "lan_trusted_https";

// One browser tab's claim on the phone.
struct pcTabSelection {
  std::string kind;         // "main" or "callback"
  std::string lead;         // the lead the tab shows; "" for none
  uint64_t generation = 0;  // this claim; a watch releases only its own
  uint64_t priority = 0;    // higher wins within a kind
};

// What /phone/request made of a pairing attempt.
struct PairingOutcome {
  enum Kind { kPending, kTooManyAttempts, kNoMatch } kind = kNoMatch;
  std::string requestID;  // with kPending
};

// What /phone/status answers: an error message (403), or the status and, once
// approved, the token.
struct RequestPoll {
  std::string error;
  bool approved = false;
  std::string token;
};

class PhoneRelay {
 public:
  using Time = std::chrono::system_clock::time_point;
  using Clock = std::function<Time()>;

  static constexpr auto kCodeLifetime = std::chrono::minutes(5);
  static constexpr auto kQRLifetime = std::chrono::seconds(60);
  static constexpr auto kPendingLifetime = std::chrono::minutes(5);
  static constexpr auto kSessionLifetime = std::chrono::hours(6);

  explicit PhoneRelay(Store& store, Clock now = std::chrono::system_clock::now);
  ~PhoneRelay();  // stops the link
  PhoneRelay(const PhoneRelay&) = delete;

  // ---- pairing and the state the PC polls
  // A new pairing (code and QR secret; any session ends). "スマホ連携がOFFです" when off.
  Result<JSON> Generate();
  // Approves the pending request `id`, creating the session.
  Result<JSON> Approve(const std::string& id);
  // Rejects the pending request `id`; a new code is needed before another phone asks.
  Result<JSON> Reject(const std::string& id);
  JSON State();
  // Closes the phone-facing server and every phone connection, and clears the
  // link. Tab claims and the attempt log survive. Safe when already off.
  void Stop();

  // ---- connection modes
  // Plain HTTP on the PC's private LAN address, port 62105, bound to its network.
  Result<JSON> StartLANEasy();
  // HTTPS on the PC's private LAN address, port 62102, with a certificate from
  // the local authority (created at the first start).
  Result<JSON> Start();
  // Plain HTTP on 127.0.0.1:62103, published to the tailnet by Tailscale as
  // HTTPS on port 62104 of the PC's tailnet name.
  Result<JSON> StartTailnet();
  // HTTPS on the PC's private LAN address, port 62106, under the operator's
  // host name and certificate, bound to its network.
  Result<JSON> StartTrustedLANHTTPS();
  // The local authority's certificate file, while mode "lan" runs.
  Result<std::string> PublicCACertificate();

  // ---- PC tabs (the tab-watch routes)
  // Registers (or re-registers, with a new priority) the tab; answers its generation.
  Result<uint64_t> ClaimPCTab(const std::string& kind, const std::string& tab,
                              const std::string& lead);
  // Replaces the lead a registered tab shows.
  Status UpdatePCTab(const std::string& kind, const std::string& tab, const std::string& lead);
  // Removes the tab's claim when it has this kind and generation (0: any).
  void ReleasePCTab(const std::string& kind, const std::string& tab, uint64_t generation);
  // The lead the phone is to show ("" for none).
  std::string CurrentLead();

  // ---- the phone's side (the phone-facing routes); `peer` is the TCP peer's address
  // A pairing request with the four-digit `code` or the QR secret `pair`.
  PairingOutcome RequestPairing(const std::string& peer, const std::string& code,
                                const std::string& pair);
  // The phone polls its request; the token is handed out once.
  RequestPoll PollRequest(const std::string& peer, const std::string& requestID);
  // The current lead when `token` is the live session of `peer`; nullopt otherwise.
  std::optional<std::string> SessionLead(const std::string& token, const std::string& peer);
  // Whether `token` is still the live session of `peer` and `lead` still the
  // current lead; with `listening`, also that the link is on.
  bool SessionStillShows(const std::string& token, const std::string& peer, const std::string& lead,
                         bool listening);

  // The pieces other operations share; the caller holds mu.
  JSON stateLocked() const;
  void generatePairingLocked();
  // Forgets the pending request and the session (a phone that was paired is out).
  void clearRequestAndSessionLocked();
  void recomputePCLeadLocked();
  bool samePhonePeerLocked(const std::string& expectedIP, const std::string& peer) const;

  // Lets a tab watch hold its claim; ended watches are released through it.
  TabWatchKeeper& tabWatches() { return tabWatches_; }

  // Fields, guarded by mu.
  std::mutex mu;
  Store& store;  // read by the handlers, never while mu is held
  std::unique_ptr<PhoneServer> server;
  std::string listener;  // the open socket's address ("192.168.1.5:62105"); "" when off
  std::string baseURL;
  std::string tlsFingerprint;
  std::filesystem::path caFile;  // a path, never a narrow string: wide on Windows
  std::string mode;
  std::string tailnetHost;
  std::optional<IPNetwork> lanNetwork;
  int64_t lanInterfaceIndex = 0;
  std::string lanLocalIP;
  std::string qrSecret;
  Time qrExpires;
  std::string pendingMethod;
  std::string pendingIP;
  std::string code;
  Time codeExpires;
  std::string pendingID;
  Time pendingAt;
  bool approved = false;
  std::string session;
  std::string sessionPeer;
  Time sessionExpires;
  std::string currentLead;
  std::map<std::string, pcTabSelection> pcTabs;
  uint64_t pcTabSequence = 0;
  PairingAttempts attempts;

  // Replaceable for tests: every Tailscale command, and the trusted mode's
  // look-up of its host name.
  TailscaleRunner runTailscale = runTailscaleProgram;
  AddressLookup lookupAddresses = systemLookupWithTimeLimit;

 private:
  void stopLocked();
  bool linkOnLocked() const { return !listener.empty(); }
  bool pendingLocked(Time now) const;
  bool pairedLocked(Time now) const;
  bool liveSessionLocked(const std::string& token, const std::string& peer, Time now) const;
  bool pendingRequestLocked(const std::string& id, Time now) const;
  // A start's common refusal: nullopt when off; the state when `wanted` already
  // runs; otherwise `otherModeMessage`.
  std::optional<Result<JSON>> runningModeLocked(const char* wanted, const char* otherModeMessage);
  // Serves `config` on `phoneServer` and records it as the running mode, with
  // the request, session and lead fields cleared.
  Status recordStartedLocked(std::unique_ptr<PhoneServer> phoneServer,
                             const PhoneServerConfig& config);

  Clock now_;
  // Declared last: its thread releases claims through this relay, so it ends first.
  TabWatchKeeper tabWatches_;
};

// The phone-link consent flag lives beside the relay: set by the consent route,
// cleared by /api/mobile/stop and by restore, never stored.
using ConsentFlag = std::atomic<bool>;
