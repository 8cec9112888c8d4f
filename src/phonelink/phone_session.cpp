// The phone's side of the relay: pairing requests under the attempt limit, the
// poll that hands the session token over once, and the session checks every
// later phone request passes (live session, same token, same peer, and in the
// LAN modes a LAN binding that still holds).
#include "phonelink/lan_binding.h"
#include "phonelink/phone_relay.h"
#include "util/token.h"

namespace {

constexpr const char* kMethodQR = "QRコード";
constexpr const char* kMethodCode = "4桁コード";

RequestPoll refusedPoll(const char* message) {
  return RequestPoll{message, false, ""};
}

}  // namespace

bool PhoneRelay::samePhonePeerLocked(const std::string& expectedIP, const std::string& peer) const {
  if (mode == kModeTailnet) return true;  // Tailscale forwards every phone request
  if (expectedIP.empty() || expectedIP != canonicalIP(peer)) return false;
  bool lanMode = mode == kModeLANEasy || mode == kModeLANTrustedHTTPS;
  if (lanMode && lanInterfaceIndex != 0) {
    return currentLANBindingValid(lanInterfaceIndex, lanLocalIP, lanNetwork);
  }
  return true;
}

PairingOutcome PhoneRelay::RequestPairing(const std::string& peer, const std::string& codeIn,
                                          const std::string& pair) {
  std::lock_guard<std::mutex> lock(mu);
  Time now = now_();
  // Every request that gets past the limit counts, valid or not.
  if (!attempts.admit(peer, now)) return {PairingOutcome::kTooManyAttempts, ""};
  bool qrMode = mode == kModeLANEasy || mode == kModeLANTrustedHTTPS;
  bool qrMatch = !pair.empty() && codeIn.empty() && qrMode && !qrSecret.empty() &&
                 constantTimeEquals(pair, qrSecret) && now < qrExpires;
  bool codeMatch = pair.empty() && codeIn.size() == 4 && !code.empty() &&
                   constantTimeEquals(codeIn, code) && now < codeExpires;
  if (!qrMatch && !codeMatch) return {PairingOutcome::kNoMatch, ""};
  std::string id = newToken();
  // Each secret works once.
  qrSecret.clear();
  code.clear();
  pendingMethod = qrMatch ? kMethodQR : kMethodCode;
  pendingIP = peer;
  pendingID = id;
  pendingAt = now;
  session.clear();
  sessionPeer.clear();
  approved = false;
  return {PairingOutcome::kPending, id};
}

RequestPoll PhoneRelay::PollRequest(const std::string& peer, const std::string& requestID) {
  std::lock_guard<std::mutex> lock(mu);
  if (!samePhonePeerLocked(pendingIP, peer)) {
    return refusedPoll("接続要求元が一致しません。再接続してください");
  }
  if (pendingID.empty() || !constantTimeEquals(requestID, pendingID)) {
    return refusedPoll("接続要求が無効です");
  }
  if (now_() - pendingAt > kPendingLifetime) return refusedPoll("接続要求の期限切れ");
  if (!approved) return {};
  // The token is handed out once: a second poll finds no request.
  pendingID.clear();
  return {"", true, session};
}

bool PhoneRelay::liveSessionLocked(const std::string& token, const std::string& peer,
                                   Time now) const {
  return approved && !session.empty() && constantTimeEquals(token, session) &&
         now < sessionExpires && samePhonePeerLocked(sessionPeer, peer);
}

std::optional<std::string> PhoneRelay::SessionLead(const std::string& token,
                                                   const std::string& peer) {
  std::lock_guard<std::mutex> lock(mu);
  if (!liveSessionLocked(token, peer, now_())) return std::nullopt;
  return currentLead;
}

bool PhoneRelay::SessionStillShows(const std::string& token, const std::string& peer,
                                   const std::string& lead, bool listening) {
  std::lock_guard<std::mutex> lock(mu);
  if (listening && !linkOnLocked()) return false;
  return liveSessionLocked(token, peer, now_()) && lead == currentLead;
}
