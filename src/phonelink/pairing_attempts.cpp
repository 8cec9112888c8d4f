#include "phonelink/pairing_attempts.h"

bool PairingAttempts::admit(const std::string& ip, Time now) {
  size_t overall = 0;
  // Pruning every address, not only this one, keeps the log bounded however
  // many addresses have tried.
  for (auto it = byAddress_.begin(); it != byAddress_.end();) {
    std::erase_if(it->second, [&](Time t) { return now - t >= kWindow; });
    overall += it->second.size();
    it = it->second.empty() ? byAddress_.erase(it) : std::next(it);
  }
  auto mine = byAddress_.find(ip);
  size_t own = mine == byAddress_.end() ? 0 : mine->second.size();
  if (own >= kPerAddress || overall >= kOverall) return false;
  byAddress_[ip].push_back(now);
  return true;
}
