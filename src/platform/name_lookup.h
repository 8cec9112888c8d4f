// Host names to addresses through the system resolver (getaddrinfo), so the
// hosts file applies as it does for every other program on the machine.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

// Every address `host` resolves to (IPv4 and IPv6), as text, in the resolver's
// order. Blocks as long as the resolver does. The error is the resolver's text.
Result<std::vector<std::string>> lookupHostAddresses(const std::string& host);
