#include "phonelink/phone_relay.h"

#include <iostream>

#include "phonelink/phone_server.h"
#include "util/time_format.h"

namespace {

int64_t unixSeconds(PhoneRelay::Time t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// HH:MM:SS of the local clock.
std::string localClockTime(PhoneRelay::Time t) {
  return formatISO(t).substr(11, 8);
}

}  // namespace

PhoneRelay::PhoneRelay(Store& s, Clock now) : store(s), now_(std::move(now)) {}

PhoneRelay::~PhoneRelay() {
  Stop();
}

JSON PhoneRelay::State() {
  std::lock_guard<std::mutex> lock(mu);
  return stateLocked();
}

bool PhoneRelay::pendingLocked(Time now) const {
  return !pendingID.empty() && !approved && now < pendingAt + kPendingLifetime;
}

bool PhoneRelay::pairedLocked(Time now) const {
  return approved && !session.empty() && now < sessionExpires;
}

JSON PhoneRelay::stateLocked() const {
  Time now = now_();
  bool enabled = linkOnLocked();
  std::string url = enabled ? baseURL + "/mobile" : "";
  bool codeActive = !code.empty() && now < codeExpires;
  bool paired = pairedLocked(now);
  bool pending = pendingLocked(now);
  bool qrMode = mode == kModeLANEasy || mode == kModeLANTrustedHTTPS;
  bool qrActive = qrMode && !paired && pendingID.empty() && !qrSecret.empty() && now < qrExpires;

  JSONMap state;
  state["enabled"] = enabled;
  state["url"] = url;
  state["connection_mode"] = mode;
  state["transport"] = mode == kModeLANEasy ? "http (LAN only / not encrypted)" : "https";
  state["ca_fingerprint"] = tlsFingerprint;
  state["ca_ready"] = !caFile.empty();
  state["code_active"] = codeActive;
  state["code"] = codeActive ? code : "";
  state["expires"] = codeActive ? localClockTime(codeExpires) : "";
  state["code_expires_at"] = codeActive ? unixSeconds(codeExpires) : 0;
  state["qr_active"] = qrActive;
  state["qr_url"] = qrActive ? url + "#pair=" + qrSecret : "";
  state["qr_expires_at"] = qrActive ? unixSeconds(qrExpires) : 0;
  state["pending"] = pending;
  state["pending_request"] = pending ? pendingID : "";
  state["pending_expires_at"] = pending ? unixSeconds(pendingAt + kPendingLifetime) : 0;
  state["pending_method"] = pendingMethod;
  state["pending_ip"] = pendingIP;
  state["paired"] = paired;
  return JSON(state);
}

void PhoneRelay::Stop() {
  std::lock_guard<std::mutex> lock(mu);
  stopLocked();
}

void PhoneRelay::stopLocked() {
  // Closing the server closes the listener and every phone connection; it is
  // joined here, so a new start can bind the same port at once. Its I/O threads
  // never wait for mu, and its workers (whose handlers do) are let go rather
  // than joined, so holding mu meanwhile cannot deadlock.
  if (server) server->close();
  server.reset();
  if (mode == kModeTailnet) {
    // The link goes off whatever Tailscale says; a publication left behind
    // only leads to a closed port.
    Status off = tailscaleServeOff(runTailscale);
    if (!off.ok()) std::cerr << "Tailscale Serve停止警告: " << off.error().message() << std::endl;
  }
  mode.clear();
  tailnetHost.clear();
  lanNetwork.reset();
  lanInterfaceIndex = 0;
  lanLocalIP.clear();
  qrSecret.clear();
  pendingMethod.clear();
  pendingIP.clear();
  listener.clear();
  baseURL.clear();
  tlsFingerprint.clear();
  caFile.clear();
  code.clear();
  session.clear();
  sessionPeer.clear();
  pendingID.clear();
  approved = false;
  currentLead.clear();
}

std::string PhoneRelay::CurrentLead() {
  std::lock_guard<std::mutex> lock(mu);
  return currentLead;
}
