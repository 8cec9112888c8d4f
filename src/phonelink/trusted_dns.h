// The DNS check of the trusted LAN HTTPS mode: the operator's host name must
// resolve to the PC's LAN address and to nothing else, or a phone could be
// sent somewhere other than this PC (or miss it) under the trusted name.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "util/result.h"

using AddressLookup = std::function<Result<std::vector<std::string>>(const std::string& host)>;

inline constexpr auto kTrustedDNSTimeLimit = std::chrono::seconds(5);

// The system resolver, given up on after kTrustedDNSTimeLimit (the look-up
// itself finishes on its own thread).
Result<std::vector<std::string>> systemLookupWithTimeLimit(const std::string& host);

// Nothing when every address `lookup` gives for `hostname` is `pcIP`.
Status trustedDNSPointsOnlyToPC(const std::string& hostname, const std::string& pcIP,
                                const AddressLookup& lookup);
