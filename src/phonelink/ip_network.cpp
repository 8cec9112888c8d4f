#include "phonelink/ip_network.h"

#include <boost/asio/ip/address.hpp>

namespace ip = boost::asio::ip;

namespace {

IPBytes bytesOf(const ip::address& address) {
  if (address.is_v4()) {
    auto b = address.to_v4().to_bytes();
    return {b.begin(), b.end()};
  }
  ip::address_v6 v6 = address.to_v6();
  if (v6.is_v4_mapped()) {
    auto b = ip::make_address_v4(ip::v4_mapped, v6).to_bytes();
    return {b.begin(), b.end()};
  }
  auto b = v6.to_bytes();
  return {b.begin(), b.end()};
}

// Dotted decimal as Linux's inet_pton reads it: four parts of one to three digits,
// none with a leading zero, each at most 255. The parser Asio uses on Windows also
// takes octal parts, fewer parts and a port ("192.168.077.2", "192.168.77",
// "192.168.77.2:62105"), which would give one address several spellings.
bool strictDottedQuad(std::string_view text) {
  int parts = 0;
  size_t start = 0;
  while (true) {
    size_t end = text.find('.', start);
    std::string_view part = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || ++parts > 4) return false;
    if (end == std::string_view::npos) return parts == 4;
    start = end + 1;
  }
}

}  // namespace

std::optional<IPBytes> parseIP(std::string_view text) {
  bool v6 = text.find(':') != std::string_view::npos;
  if (!v6 && !strictDottedQuad(text)) return std::nullopt;
  // Brackets and a zone ("fe80::1%eth0") belong to a host or a link, not an address.
  if (text.find_first_of("[]%") != std::string_view::npos) return std::nullopt;
  boost::system::error_code ec;
  ip::address address = ip::make_address(text, ec);
  // A plain IPv4 address out of a text with ':' is one with a port.
  if (ec || (v6 && address.is_v4())) return std::nullopt;
  return bytesOf(address);
}

std::string ipText(const IPBytes& bytes) {
  if (bytes.size() == 4) {
    ip::address_v4::bytes_type b;
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return ip::address_v4(b).to_string();
  }
  if (bytes.size() == 16) {
    ip::address_v6::bytes_type b;
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return ip::address_v6(b).to_string();
  }
  return std::string();
}

std::string canonicalIP(std::string_view text) {
  std::optional<IPBytes> bytes = parseIP(text);
  return bytes ? ipText(*bytes) : std::string();
}

bool privateIPv4(const IPBytes& ip) {
  if (ip.size() != 4) return false;
  return ip[0] == 10 || (ip[0] == 172 && (ip[1] & 0xF0) == 16) || (ip[0] == 192 && ip[1] == 168);
}

std::optional<IPNetwork> networkOf(const IPBytes& ip, const IPBytes& mask) {
  if (ip.empty() || ip.size() != mask.size()) return std::nullopt;
  IPNetwork network{ip, mask};
  for (size_t i = 0; i < ip.size(); ++i) network.address[i] &= mask[i];
  return network;
}

bool networkContains(const IPNetwork& network, const IPBytes& ip) {
  std::optional<IPNetwork> masked = networkOf(ip, network.mask);
  return masked && masked->address == network.address;
}
