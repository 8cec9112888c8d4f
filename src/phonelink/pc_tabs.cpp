/*
 * Validates tab kinds and ids and keeps the relay's table of browser-tab claims, recomputing the
 * phone's current lead after every change. ClaimPCTab registers or re-registers a tab under a
 * fresh sequence number, which is both its generation and its priority. UpdatePCTab changes only
 * the lead of a tab already registered with the same kind. ReleasePCTab removes an entry, or only
 * one whose generation matches. All three take mu before touching pcTabs, and
 * recomputePCLeadLocked expects it held.
 */
#include "phonelink/pc_tabs.h"

#include "phonelink/phone_relay.h"

namespace {

constexpr const char* kInvalidTab = "タブの識別情報が無効です";
constexpr const char* kOtherKind = "タブの種別が違います";
constexpr const char* kNotRegistered = "タブの接続を確認できません。画面を再読み込みしてください";

// A char above 0x7F is negative where char is signed and fails every range, so UTF-8 bytes are
// refused.
bool tabIDCharacter(char c) {
  return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool validTabKind(const std::string& kind) {
  return kind == kTabMain || kind == kTabCallback;
}

// The length is counted in bytes, not characters.
bool validTabID(const std::string& tab) {
  return tab.size() >= 16 && tab.size() <= 80 &&
         std::all_of(tab.begin(), tab.end(), tabIDCharacter);
}

Result<uint64_t> PhoneRelay::ClaimPCTab(const std::string& kind, const std::string& tab,
                                        const std::string& lead) {
  if (!validTabKind(kind) || !validTabID(tab)) return Error(kInvalidTab);
  std::lock_guard<std::mutex> lock(mu);
  auto existing = pcTabs.find(tab);
  // A re-claim of the same kind replaces the entry whole, so a lead reported earlier is dropped
  // unless passed again.
  if (existing != pcTabs.end() && existing->second.kind != kind) return Error(kOtherKind);
  // Pre-increment makes the first claim 1, so no claim is ever 0, the value ReleasePCTab reads as
  // "any generation".
  uint64_t claim = ++pcTabSequence;
  pcTabs[tab] = pcTabSelection{kind, lead, claim, claim};
  recomputePCLeadLocked();
  return claim;
}

Status PhoneRelay::UpdatePCTab(const std::string& kind, const std::string& tab,
                               const std::string& lead) {
  if (!validTabKind(kind) || !validTabID(tab)) return Error(kInvalidTab);
  std::lock_guard<std::mutex> lock(mu);
  auto it = pcTabs.find(tab);
  // The priority is left as it was, so a report from an older tab changes its lead but not its
  // rank.
  if (it == pcTabs.end() || it->second.kind != kind) return Error(kNotRegistered);
  it->second.lead = lead;
  recomputePCLeadLocked();
  return OkStatus();
}

void PhoneRelay::ReleasePCTab(const std::string& kind, const std::string& tab,
                              uint64_t generation) {
  std::lock_guard<std::mutex> lock(mu);
  auto it = pcTabs.find(tab);
  if (it == pcTabs.end() || it->second.kind != kind) return;
  // The close route passes 0 and removes the tab whatever its generation; a watch's release passes
  // its own.
  if (generation != 0 && it->second.generation != generation) return;
  pcTabs.erase(it);
  recomputePCLeadLocked();
}

// Callback beats main; within a kind the higher priority wins. Example: main A priority 1,
// callback B priority 2, main C priority 3 gives B. An empty table gives "".
void PhoneRelay::recomputePCLeadLocked() {
  const pcTabSelection* winner = nullptr;
  auto outranks = [&](const pcTabSelection& tab) {
    if (winner == nullptr) return true;
    bool callback = tab.kind == kTabCallback, winnerCallback = winner->kind == kTabCallback;
    if (callback != winnerCallback) return callback;
    return tab.priority > winner->priority;
  };
  for (const auto& [id, tab] : pcTabs) {
    if (outranks(tab)) winner = &tab;
  }
  // A winning tab that shows nothing yields "", hiding an older tab's lead.
  currentLead = winner != nullptr ? winner->lead : "";
}
