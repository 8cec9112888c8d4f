#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/network_interfaces.h"

namespace {

// IPv4 entries of an aliased address carry the label ("eth0:1"); the interface
// is the part before the colon.
std::string interfaceName(const char* name) {
  std::string text(name);
  return text.substr(0, text.find(':'));
}

std::vector<uint8_t> addressBytes(const sockaddr* addr) {
  if (addr == nullptr) return {};
  if (addr->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr);
    return {b, b + 4};
  }
  if (addr->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&in6->sin6_addr);
    return {b, b + 16};
  }
  return {};
}

NetworkInterface& interfaceFor(std::vector<NetworkInterface>& list, const ifaddrs& entry) {
  std::string name = interfaceName(entry.ifa_name);
  for (NetworkInterface& known : list) {
    if (known.name == name) return known;
  }
  NetworkInterface& added = list.emplace_back();
  added.name = name;
  added.index = ::if_nametoindex(name.c_str());
  added.up = (entry.ifa_flags & IFF_UP) != 0;
  added.loopback = (entry.ifa_flags & IFF_LOOPBACK) != 0;
  return added;
}

// A routing socket that the kernel sends a message whenever a link or an address
// changes. The message is queued before the change's own call returns, so a
// look at the queue tells whether a list read earlier still holds.
class ChangeWatch {
 public:
  ChangeWatch() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0) return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ChangeWatch(const ChangeWatch&) = delete;
  ~ChangeWatch() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Empties the queue; true when anything had arrived, when messages were lost
  // (the queue overflowed), or when changes cannot be watched at all.
  bool changedSinceLastLook() {
    if (fd_ < 0) return true;
    bool changed = false;
    char message[8192];
    while (true) {
      ssize_t n = ::recv(fd_, message, sizeof message, MSG_DONTWAIT);
      if (n > 0) {
        changed = true;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return changed;
      } else {
        return true;
      }
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace

Result<std::vector<NetworkInterface>> currentNetworkInterfaces() {
  static std::mutex mu;
  static ChangeWatch watch;
  static std::optional<std::vector<NetworkInterface>> lastRead;
  std::lock_guard<std::mutex> lock(mu);
  if (watch.changedSinceLastLook() || !lastRead) {
    lastRead.reset();
    Result<std::vector<NetworkInterface>> listed = listNetworkInterfaces();
    if (!listed.ok()) return listed.error();
    lastRead = std::move(listed).value();
  }
  return *lastRead;
}

Result<std::vector<NetworkInterface>> listNetworkInterfaces() {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) {
    return Error(std::string("network interfaces: ") + std::strerror(errno));
  }
  std::vector<NetworkInterface> list;
  for (const ifaddrs* entry = all; entry != nullptr; entry = entry->ifa_next) {
    NetworkInterface& iface = interfaceFor(list, *entry);
    std::vector<uint8_t> ip = addressBytes(entry->ifa_addr);
    if (ip.empty()) continue;
    std::vector<uint8_t> mask = addressBytes(entry->ifa_netmask);
    if (mask.size() != ip.size()) mask.clear();
    iface.addresses.push_back({std::move(ip), std::move(mask)});
  }
  ::freeifaddrs(all);
  std::erase_if(list, [](const NetworkInterface& i) { return i.index <= 0; });
  return list;
}
