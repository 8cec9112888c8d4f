/*
 * Accepts only a lower-case DNS name of at least three labels under a top label that is not
 * reserved, and refuses IP literals. labelsOf splits on every dot and keeps empty pieces, so
 * validLabel rejects leading, trailing or doubled dots. The checks run in order from cheapest to
 * costliest.
 */
#include "phonelink/trusted_hostname.h"

#include <array>
#include <string>
#include <vector>

#include "phonelink/ip_network.h"

namespace {

bool lowerAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// ^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$
bool validLabel(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  if (!lowerAlnum(label.front()) || !lowerAlnum(label.back())) return false;
  for (char c : label) {
    if (!lowerAlnum(c) && c != '-') return false;
  }
  return true;
}

std::vector<std::string_view> labelsOf(std::string_view name) {
  std::vector<std::string_view> labels;
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    // With dot at npos, substr takes the rest. For example "a.b" gives "a" and "b", and "a." gives
    // "a" and "".
    labels.push_back(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return labels;
    start = dot + 1;
  }
}

// Names that never belong to a public domain.
bool reservedTopLabel(std::string_view label) {
  static constexpr std::array<std::string_view, 5> kReserved = {"local", "internal", "localhost",
                                                                "invalid", "test"};
  for (std::string_view reserved : kReserved) {
    if (label == reserved) return true;
  }
  return false;
}

}  // namespace

bool validTrustedHostname(std::string_view name) {
  for (char c : name) {
    // Capitals are refused, not folded, so "Phone.example.com" fails.
    if (c >= 'A' && c <= 'Z') return false;
  }
  if (name.size() > 253 || name.find_first_of(":/\\?#@ ") != std::string_view::npos) return false;
  if (parseIP(name)) return false;
  std::vector<std::string_view> labels = labelsOf(name);
  if (labels.size() < 3) return false;
  for (std::string_view label : labels) {
    if (!validLabel(label)) return false;
  }
  // The length test also turns away a one-character top label, as in "phone.example.c".
  return labels.back().size() >= 2 && !reservedTopLabel(labels.back());
}
