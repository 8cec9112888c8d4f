#include "http/router.h"

#include <vector>

const Route* Router::match(const std::string& path) const {
  const Route* best = nullptr;
  for (const Route& r : routes_) {
    bool subtree = !r.pattern.empty() && r.pattern.back() == '/';
    bool hit = subtree ? path.compare(0, r.pattern.size(), r.pattern) == 0 : path == r.pattern;
    if (hit && (best == nullptr || r.pattern.size() > best->pattern.size())) best = &r;
  }
  return best;
}

bool Router::isBareSubtreeRoot(const std::string& path) const {
  std::string withSlash = path + "/";
  bool exact = false;
  bool subtree = false;
  for (const Route& r : routes_) {
    if (r.pattern == path) exact = true;
    if (r.pattern == withSlash) subtree = true;
  }
  return subtree && !exact;
}

std::string cleanPath(const std::string& path) {
  if (path.empty()) return "/";
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  if (out.empty()) return "/";
  bool trailing = path.back() == '/' ||
                  (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0) ||
                  (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0);
  if (trailing) out += "/";
  return out;
}
