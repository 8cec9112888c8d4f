// Pairing: the four-digit code and the QR secret the PC offers, and the
// operator's approval or rejection of the one pending request.
#include "phonelink/phone_relay.h"
#include "util/token.h"

namespace {

constexpr const char* kLinkOff = "スマホ連携がOFFです";
constexpr const char* kNothingToApprove =
    "承認待ちの接続要求がありません。画面を更新して確認してください";
constexpr const char* kNothingToReject = "有効な接続要求がありません";

// A uniform draw from [0, 10000): values from the incomplete last block of
// 10000 are drawn again, so no code is likelier than another.
uint32_t drawCodeNumber() {
  constexpr uint64_t kWholeBlocks = (uint64_t(1) << 32) / 10000 * 10000;
  for (;;) {
    unsigned char raw[4];
    secureRandomBytes(raw, sizeof raw);
    uint32_t value =
        uint32_t(raw[0]) << 24 | uint32_t(raw[1]) << 16 | uint32_t(raw[2]) << 8 | raw[3];
    if (value < kWholeBlocks) return value % 10000;
  }
}

std::string fourDigits(uint32_t n) {
  std::string text = std::to_string(n);
  return std::string(4 - text.size(), '0') + text;
}

}  // namespace

void PhoneRelay::generatePairingLocked() {
  uint32_t number;
  std::string secret;
  try {
    number = drawCodeNumber();
    secret = newToken();
  } catch (const RandomSourceFailure&) {
    return;  // the previous secrets stay; the operator can ask again
  }
  Time now = now_();
  code = fourDigits(number);
  codeExpires = now + kCodeLifetime;
  qrSecret = secret;
  qrExpires = now + kQRLifetime;
  clearRequestAndSessionLocked();
}

void PhoneRelay::clearRequestAndSessionLocked() {
  pendingID.clear();
  pendingMethod.clear();
  pendingIP.clear();
  session.clear();
  sessionPeer.clear();
  approved = false;
}

Result<JSON> PhoneRelay::Generate() {
  std::lock_guard<std::mutex> lock(mu);
  if (!linkOnLocked()) return Error(kLinkOff);
  generatePairingLocked();
  return stateLocked();
}

bool PhoneRelay::pendingRequestLocked(const std::string& id, Time now) const {
  return linkOnLocked() && !id.empty() && id == pendingID && !approved &&
         now - pendingAt <= kPendingLifetime;
}

Result<JSON> PhoneRelay::Approve(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu);
  Time now = now_();
  if (!pendingRequestLocked(id, now)) return Error(kNothingToApprove);
  std::string token = newToken();
  approved = true;
  code.clear();
  qrSecret.clear();
  session = token;
  sessionPeer = pendingIP;
  sessionExpires = now + kSessionLifetime;
  // pendingID stays until the phone collects the token.
  return stateLocked();
}

Result<JSON> PhoneRelay::Reject(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu);
  if (!pendingRequestLocked(id, now_())) return Error(kNothingToReject);
  pendingID.clear();
  code.clear();
  qrSecret.clear();
  session.clear();
  sessionPeer.clear();
  approved = false;
  return stateLocked();
}
