#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2 before iphlpapi.
#include <iphlpapi.h>

#include <vector>

#include "platform/network_interfaces.h"

namespace {

std::vector<uint8_t> addressBytes(const SOCKADDR* addr) {
  if (addr == nullptr) return {};
  if (addr->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const SOCKADDR_IN*>(addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr);
    return {b, b + 4};
  }
  if (addr->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const SOCKADDR_IN6*>(addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&in6->sin6_addr);
    return {b, b + 16};
  }
  return {};
}

// The mask of a prefix of `bits` bits over `length` bytes.
std::vector<uint8_t> prefixMask(unsigned bits, size_t length) {
  std::vector<uint8_t> mask(length, 0);
  for (size_t i = 0; i < length && bits > 0; ++i) {
    unsigned take = bits >= 8 ? 8 : bits;
    mask[i] = static_cast<uint8_t>(0xFF00u >> take);
    bits -= take;
  }
  return mask;
}

Result<std::vector<uint8_t>> readAdapters() {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::vector<uint8_t> buffer(size);
    auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    ULONG rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, first, &size);
    if (rc == NO_ERROR) return buffer;
    if (rc == ERROR_NO_DATA) return std::vector<uint8_t>();
    if (rc != ERROR_BUFFER_OVERFLOW) {
      return Error("network interfaces: GetAdaptersAddresses failed (" + std::to_string(rc) + ")");
    }
  }
  return Error("network interfaces: the adapter list keeps growing");
}

}  // namespace

Result<std::vector<NetworkInterface>> listNetworkInterfaces() {
  Result<std::vector<uint8_t>> buffer = readAdapters();
  if (!buffer.ok()) return buffer.error();
  std::vector<NetworkInterface> list;
  if (buffer.value().empty()) return list;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.value().data()); a != nullptr;
       a = a->Next) {
    NetworkInterface iface;
    iface.index = a->IfIndex != 0 ? a->IfIndex : a->Ipv6IfIndex;
    iface.name = a->AdapterName != nullptr ? a->AdapterName : "";
    iface.up = a->OperStatus == IfOperStatusUp;
    iface.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      std::vector<uint8_t> ip = addressBytes(u->Address.lpSockaddr);
      if (ip.empty()) continue;
      std::vector<uint8_t> mask = prefixMask(u->OnLinkPrefixLength, ip.size());
      iface.addresses.push_back({std::move(ip), std::move(mask)});
    }
    if (iface.index > 0) list.push_back(std::move(iface));
  }
  return list;
}

Result<std::vector<NetworkInterface>> currentNetworkInterfaces() {
  return listNetworkInterfaces();
}
