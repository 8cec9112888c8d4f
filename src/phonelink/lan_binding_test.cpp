#include "phonelink/lan_binding.h"

#include <gtest/gtest.h>

namespace {

InterfaceAddress address(const char* ip, int prefix) {
  InterfaceAddress a{*parseIP(ip), {}};
  if (prefix >= 0) {
    a.mask.assign(a.ip.size(), 0);
    for (int bit = 0; bit < prefix; ++bit) a.mask[bit / 8] |= uint8_t(0x80 >> (bit % 8));
  }
  return a;
}

// An IPv4 address as an interface may list it: in its IPv4-mapped IPv6 form.
InterfaceAddress mappedAddress(const char* ip, int prefix) {
  InterfaceAddress v4 = address(ip, prefix);
  InterfaceAddress v6{IPBytes(10, 0), IPBytes(12, 0xFF)};
  v6.ip.insert(v6.ip.end(), {0xFF, 0xFF});
  v6.ip.insert(v6.ip.end(), v4.ip.begin(), v4.ip.end());
  v6.mask.insert(v6.mask.end(), v4.mask.begin(), v4.mask.end());
  return v6;
}

NetworkInterface iface(int64_t index, const char* name, std::vector<InterfaceAddress> addresses,
                       bool up = true, bool loopback = false) {
  return NetworkInterface{index, name, up, loopback, std::move(addresses)};
}

// A PC with loopback, a link that is down, a public address, and the LAN.
std::vector<NetworkInterface> typicalPC() {
  return {
      iface(1, "lo", {address("127.0.0.1", 8), address("::1", 128)}, true, true),
      iface(2, "eth0", {address("10.0.0.9", 8)}, false),
      iface(3, "wwan0", {address("203.0.113.7", 24), address("fe80::7", 64)}),
      iface(4, "wlan0", {address("fe80::4", 64), address("192.168.77.1", 24)}),
      iface(5, "eth1", {address("172.20.0.5", 16)}),
  };
}

}  // namespace

TEST(LocalIPv4, FirstPrivateAddressOfTheFirstUsableInterface) {
  EXPECT_EQ(localIPv4In(typicalPC()), "192.168.77.1");
  EXPECT_EQ(localIPv4In({iface(3, "wwan0", {address("203.0.113.7", 24)}),
                         iface(9, "eth9", {address("169.254.3.3", 16)})}),
            "");
  std::vector<NetworkInterface> mapped = {iface(6, "v6", {mappedAddress("10.9.8.7", 8)})};
  EXPECT_EQ(localIPv4In(mapped), "10.9.8.7");
  std::optional<LANBinding> binding = selectLANBindingIn(mapped, "10.9.8.7");
  ASSERT_TRUE(binding);
  EXPECT_EQ(ipText(binding->network.address), "10.0.0.0");
  EXPECT_TRUE(currentLANBindingValidIn(mapped, 6, "10.9.8.7", binding->network));
  EXPECT_EQ(localIPv4In({}), "");
}

TEST(SelectLANBinding, TheFirstMaskedEntryOfTheAddressGivesNetworkAndIndex) {
  std::optional<LANBinding> binding = selectLANBindingIn(typicalPC(), "192.168.77.1");
  ASSERT_TRUE(binding);
  EXPECT_EQ(binding->interfaceIndex, 4);
  EXPECT_EQ(ipText(binding->network.address), "192.168.77.0");
  EXPECT_EQ(binding->network.mask, (IPBytes{255, 255, 255, 0}));
  EXPECT_FALSE(selectLANBindingIn(typicalPC(), "10.0.0.9"));  // its interface is down
  EXPECT_FALSE(
      selectLANBindingIn({iface(4, "wlan0", {address("192.168.77.1", -1)})}, "192.168.77.1"));
  EXPECT_FALSE(selectLANBindingIn(typicalPC(), "not an address"));
}

TEST(CurrentLANBinding, AnyChangeOfInterfaceAddressOrMaskBreaksIt) {
  std::vector<NetworkInterface> pc = typicalPC();
  std::optional<LANBinding> b = selectLANBindingIn(pc, "192.168.77.1");
  ASSERT_TRUE(b);
  EXPECT_TRUE(currentLANBindingValidIn(pc, 4, "192.168.77.1", b->network));

  auto changed = [&](auto edit) {
    std::vector<NetworkInterface> copy = pc;
    edit(copy[3]);
    return currentLANBindingValidIn(copy, 4, "192.168.77.1", b->network);
  };
  EXPECT_FALSE(changed([](NetworkInterface& i) { i.up = false; }));
  EXPECT_FALSE(changed([](NetworkInterface& i) { i.index = 7; }));
  EXPECT_FALSE(changed([](NetworkInterface& i) { i.addresses[1] = address("192.168.77.2", 24); }));
  EXPECT_FALSE(changed([](NetworkInterface& i) { i.addresses[1] = address("192.168.77.1", 25); }));
  EXPECT_FALSE(changed([](NetworkInterface& i) { i.addresses[1] = address("192.168.77.1", -1); }));
  EXPECT_FALSE(changed([](NetworkInterface& i) { i.addresses.clear(); }));
  EXPECT_TRUE(changed([](NetworkInterface& i) { i.addresses.push_back(address("10.1.1.1", 8)); }));

  EXPECT_FALSE(currentLANBindingValidIn(pc, 0, "192.168.77.1", b->network));
  EXPECT_FALSE(currentLANBindingValidIn(pc, 4, "", b->network));
  EXPECT_FALSE(currentLANBindingValidIn(pc, 4, "192.168.77.1", std::nullopt));
}
