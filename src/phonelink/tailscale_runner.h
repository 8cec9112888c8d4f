// The Tailscale program, as mode "tailnet" uses it: find it, read the PC's
// tailnet name from its status, and switch the HTTPS publication of the
// phone server's loopback port on and off. Every command goes through one
// runner, which kills a command that takes longer than 12 seconds, so a hung
// Tailscale service cannot hold the relay's mutex for long.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

inline constexpr auto kTailscaleTimeLimit = std::chrono::seconds(12);

// What one command gave: its combined standard output and standard error, and
// an error when it could not start, ran out of time or failed.
struct TailscaleRun {
  std::string output;
  std::optional<Error> error;
};
using TailscaleRunner = std::function<TailscaleRun(const std::vector<std::string>& args)>;

// The Tailscale program where the platform keeps it (findTailscaleProgram);
// the operator's message when it is not installed.
Result<std::string> tailscaleBinary();

// runTailscale's default: tailscaleBinary with `args`, limited to 12 seconds.
TailscaleRun runTailscaleProgram(const std::vector<std::string>& args);

// The PC's tailnet DNS name in lower case without the trailing dot, from
// "status --json".
Result<std::string> tailscaleDNSName(const TailscaleRunner& run);
// The checks on a status document's output alone (tailscaleDNSName without running).
Result<std::string> tailnetNameFromStatus(const std::string& statusJSON);

// Publishes http://127.0.0.1:62103 as HTTPS on port 62104 of the tailnet name, and withdraws it.
Status tailscaleServeOn(const TailscaleRunner& run);
Status tailscaleServeOff(const TailscaleRunner& run);
