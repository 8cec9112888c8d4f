// The PC's LAN address and the network it belongs to. The LAN modes of the phone
// link listen on one private IPv4 address and record its binding (interface
// index, address, network prefix); every phone request then checks that the
// binding still holds, so a PC that moved to another network, changed its
// address or mask, or lost the interface stops answering the phone at once.
// The ...In variants take the interface list, so the rules can be tested
// without the machine's own network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "phonelink/ip_network.h"
#include "platform/network_interfaces.h"

struct LANBinding {
  IPNetwork network;
  int64_t interfaceIndex = 0;
};

// The first private IPv4 address (10/8, 172.16/12, 192.168/16; IPv4-mapped IPv6
// included) of the first up, non-loopback interface that has one, in the
// system's order; "" when there is none or the list cannot be read.
std::string localIPv4();
std::string localIPv4In(const std::vector<NetworkInterface>& interfaces);

// The network and interface of the first address entry of an up, non-loopback
// interface that carries a mask and equals `ip`; nullopt when none does.
std::optional<LANBinding> selectLANBinding(const std::string& ip);
std::optional<LANBinding> selectLANBindingIn(const std::vector<NetworkInterface>& interfaces,
                                             const std::string& ip);

// True only when `index` is positive, `ip` and `network` are present, and the
// interface with that index exists, is up, is not loopback, and has an address
// entry equal to `ip` that masks to `network` with the same mask.
bool currentLANBindingValid(int64_t index, const std::string& ip,
                            const std::optional<IPNetwork>& network);
bool currentLANBindingValidIn(const std::vector<NetworkInterface>& interfaces, int64_t index,
                              const std::string& ip, const std::optional<IPNetwork>& network);
