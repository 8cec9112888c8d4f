// The pairing attempt log behind the phone's rate limit: every pairing request
// that gets past the limit is recorded under the phone's IP address. Within any
// 10 minutes one address may try 5 times and all addresses together 20 times,
// so a four-digit code cannot be guessed by trying. Not thread-safe: the relay
// keeps it under its mutex.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

class PairingAttempts {
 public:
  using Time = std::chrono::system_clock::time_point;

  static constexpr auto kWindow = std::chrono::minutes(10);
  static constexpr size_t kPerAddress = 5;
  static constexpr size_t kOverall = 20;

  // Forgets attempts older than the window; then, when `ip` or all addresses
  // together already used their attempts, answers false and records nothing;
  // otherwise records this attempt and answers true.
  bool admit(const std::string& ip, Time now);

  void clear() { byAddress_.clear(); }

 private:
  std::map<std::string, std::vector<Time>> byAddress_;
};
