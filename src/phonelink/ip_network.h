// IP addresses and network prefixes as the phone link compares them: an address
// is its bytes (4 for IPv4, IPv4-mapped IPv6 included; 16 for other IPv6), so
// two spellings of one address compare equal, and its canonical text is what
// the relay records and shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using IPBytes = std::vector<uint8_t>;

// A network prefix: the address already masked, and the mask of the same length.
struct IPNetwork {
  IPBytes address;
  IPBytes mask;
  bool operator==(const IPNetwork&) const = default;
};

// The bytes of an IP address text; nullopt when it is not one. IPv4-mapped IPv6
// addresses give their 4 IPv4 bytes.
std::optional<IPBytes> parseIP(std::string_view text);

// The canonical text of an address ("192.168.1.5", "fe80::1").
std::string ipText(const IPBytes& ip);

// parseIP then ipText; "" when the text is not an address.
std::string canonicalIP(std::string_view text);

// Whether `ip` is an IPv4 address in 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16.
bool privateIPv4(const IPBytes& ip);

// `ip` masked with `mask` (same length); nullopt when the lengths differ.
std::optional<IPNetwork> networkOf(const IPBytes& ip, const IPBytes& mask);

// Whether `ip` lies inside `network`.
bool networkContains(const IPNetwork& network, const IPBytes& ip);
