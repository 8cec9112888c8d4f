/*
 * Finds the PC's private IPv4 address and its network from the interface list, and later checks
 * that a recorded binding still holds. Each lookup skips down and loopback interfaces and reduces
 * IPv4-mapped entries to IPv4, so they compare with parseIP's bytes. localIPv4 and
 * selectLANBinding treat an unreadable list as empty. currentLANBindingValid reports false for
 * one.
 */
#include "phonelink/lan_binding.h"

namespace {

bool usable(const NetworkInterface& iface) {
  return iface.up && !iface.loopback;
}

bool isV4Mapped(const IPBytes& ip) {
  // The ::ffff:0:0/96 prefix; the last 4 bytes are the IPv4 address.
  static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return ip.size() == 16 && std::equal(kPrefix, kPrefix + 12, ip.begin());
}

// An interface address with an IPv4-mapped IPv6 form reduced to IPv4 (its mask
// with it), so it compares with the addresses the relay records.
InterfaceAddress normalized(const InterfaceAddress& entry) {
  if (!isV4Mapped(entry.ip)) return entry;
  InterfaceAddress v4{IPBytes(entry.ip.begin() + 12, entry.ip.end()), {}};
  if (entry.mask.size() == 16) v4.mask.assign(entry.mask.begin() + 12, entry.mask.end());
  return v4;
}

std::vector<NetworkInterface> readInterfaces() {
  Result<std::vector<NetworkInterface>> listed = listNetworkInterfaces();
  return listed.ok() ? std::move(listed).value() : std::vector<NetworkInterface>();
}

}  // namespace

std::string localIPv4In(const std::vector<NetworkInterface>& interfaces) {
  for (const NetworkInterface& iface : interfaces) {
    if (!usable(iface)) continue;
    for (const InterfaceAddress& raw : iface.addresses) {
      InterfaceAddress entry = normalized(raw);
      // The first match wins, in interface order and then address order.
      if (privateIPv4(entry.ip)) return ipText(entry.ip);
    }
  }
  return std::string();
}

std::string localIPv4() {
  return localIPv4In(readInterfaces());
}

std::optional<LANBinding> selectLANBindingIn(const std::vector<NetworkInterface>& interfaces,
                                             const std::string& ip) {
  std::optional<IPBytes> wanted = parseIP(ip);
  if (!wanted) return std::nullopt;
  for (const NetworkInterface& iface : interfaces) {
    if (!usable(iface)) continue;
    for (const InterfaceAddress& raw : iface.addresses) {
      InterfaceAddress entry = normalized(raw);
      // A mask is needed to derive the network. networkOf still refuses one whose length differs
      // from the address.
      if (entry.mask.empty() || entry.ip != *wanted) continue;
      std::optional<IPNetwork> network = networkOf(entry.ip, entry.mask);
      if (network) return LANBinding{*network, iface.index};
    }
  }
  return std::nullopt;
}

std::optional<LANBinding> selectLANBinding(const std::string& ip) {
  return selectLANBindingIn(readInterfaces(), ip);
}

bool currentLANBindingValidIn(const std::vector<NetworkInterface>& interfaces, int64_t index,
                              const std::string& ip, const std::optional<IPNetwork>& network) {
  std::optional<IPBytes> recorded = parseIP(ip);
  if (index <= 0 || !recorded || !network) return false;
  for (const NetworkInterface& iface : interfaces) {
    // Only the first interface with this index is judged. If it is down or lacks the address, the
    // result is false without looking further.
    if (iface.index != index) continue;
    if (!usable(iface)) return false;
    for (const InterfaceAddress& raw : iface.addresses) {
      InterfaceAddress entry = normalized(raw);
      if (entry.ip != *recorded || entry.mask.empty()) continue;
      // The whole optional network is compared, so both the masked address and the mask must match
      // the recorded ones.
      if (networkOf(entry.ip, entry.mask) == network) return true;
    }
    return false;
  }
  return false;
}

bool currentLANBindingValid(int64_t index, const std::string& ip,
                            const std::optional<IPNetwork>& network) {
  Result<std::vector<NetworkInterface>> listed = currentNetworkInterfaces();
  if (!listed.ok()) return false;  // addresses that cannot be read prove nothing
  return currentLANBindingValidIn(listed.value(), index, ip, network);
}
