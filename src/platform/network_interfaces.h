// The machine's network interfaces with their state and addresses, as the
// operating system lists them. The phone link picks its LAN address from this
// list and checks it on every phone request to notice a changed network.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/result.h"

struct InterfaceAddress {
  std::vector<uint8_t> ip;    // 4 bytes (IPv4) or 16 (IPv6), network order
  std::vector<uint8_t> mask;  // the prefix mask, as long as `ip`; empty when unknown
};

struct NetworkInterface {
  int64_t index = 0;  // the system's interface index, > 0
  std::string name;
  bool up = false;
  bool loopback = false;
  std::vector<InterfaceAddress> addresses;  // in the system's order
};

// Every interface in the order the system lists them. An error when the list
// cannot be read.
Result<std::vector<NetworkInterface>> listNetworkInterfaces();

// The same list as it stands now, for checks made on every request: the list
// read last, unless the system announced a change to an interface or an
// address since (then it is read again). Where changes cannot be watched, it is
// read every time.
Result<std::vector<NetworkInterface>> currentNetworkInterfaces();
