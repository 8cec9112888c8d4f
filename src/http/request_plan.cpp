#include "http/request_plan.h"

#include <algorithm>

namespace {

bool redirectUncleanPath(const Site& site, const Request& req, Response& res) {
  std::string clean = cleanPath(req.path);
  if (clean == req.path && !site.router.isBareSubtreeRoot(req.path)) return false;
  std::string target = clean == req.path ? clean + "/" : clean;
  if (!req.rawQuery.empty()) target += "?" + req.rawQuery;
  res.status = 301;
  res.set("Location", target);
  return true;
}

bool methodAllowed(const Route& route, const Request& req, Response& res) {
  if (route.methods.empty() ||
      std::find(route.methods.begin(), route.methods.end(), req.method) != route.methods.end()) {
    return true;
  }
  if (route.wrongMethod == WrongMethod::kText) {
    textResp(res, 405, "method");
  } else {
    res.status = 405;
  }
  return false;
}

}  // namespace

RequestPlan planRequest(const Site& site, const Request& req, Response& res) {
  if (site.guard && !site.guard(req, res)) return {};
  if (redirectUncleanPath(site, req, res)) return {};
  const Route* route = site.router.match(req.path);
  if (route == nullptr) {
    textResp(res, 404, "404 page not found");
    return {};
  }
  if (route->token && site.tokenCheck && !site.tokenCheck(req, res)) return {};
  if (!methodAllowed(*route, req, res)) return {};
  bool subtree = route->pattern.back() == '/';
  return {route, subtree ? req.path.substr(route->pattern.size()) : std::string()};
}
