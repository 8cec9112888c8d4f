#include "http/request.h"

#include <optional>

#include "util/percent.h"

namespace {

char lowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lowerASCII(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Percent-decoding of a path: unlike a query component, '+' stays '+'.
std::optional<std::string> pathUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]);
    int lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(char(hi * 16 + lo));
    i += 2;
  }
  return out;
}

void parseQuery(std::string_view query, std::vector<std::pair<std::string, std::string>>& out) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::optional<std::string> key = queryUnescape(pair.substr(0, eq));
    std::optional<std::string> value =
        queryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (key && value) out.emplace_back(std::move(*key), std::move(*value));
  }
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
  }
  return true;
}

std::string Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (equalsIgnoringCase(k, name)) return v;
  }
  return std::string();
}

bool Request::hasHeader(std::string_view name) const {
  return headerCount(name) > 0;
}

size_t Request::headerCount(std::string_view name) const {
  size_t n = 0;
  for (const auto& h : headers) n += equalsIgnoringCase(h.first, name) ? 1 : 0;
  return n;
}

std::string Request::param(std::string_view key) const {
  for (const auto& [k, v] : params) {
    if (k == key) return v;
  }
  return std::string();
}

bool Request::hasParam(std::string_view key) const {
  for (const auto& p : params) {
    if (p.first == key) return true;
  }
  return false;
}

bool parseTarget(Request& req) {
  std::string_view target = req.target;
  if (target.empty() || target[0] != '/') return false;
  size_t q = target.find('?');
  std::optional<std::string> path = pathUnescape(target.substr(0, q));
  if (!path || path->find('\0') != std::string::npos) return false;
  req.path = std::move(*path);
  req.rawQuery = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
  req.params.clear();
  parseQuery(req.rawQuery, req.params);
  return true;
}
