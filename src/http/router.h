// The route table. Patterns are exact paths, or subtrees ending in '/' that match
// every path below them; the longest matching pattern wins, and the subtree "/"
// (the static files) takes whatever nothing else matches. Each route says whether
// it needs the API token, which methods it serves, how much body it reads and how
// a wrong method is refused.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "http/exchange.h"

enum class WrongMethod {
  kNotChecked,  // the handler answers every method
  kEmpty,       // 405 with no body
  kText,        // 405 with the plain-text body "method"
};

struct Route {
  std::string pattern;
  bool token = true;
  std::vector<std::string> methods;  // empty: any
  BodyLimit limit;
  WrongMethod wrongMethod = WrongMethod::kNotChecked;
  std::function<void(Exchange&)> handler;
  // The handler never blocks (no lock, no disk): it answers on the I/O thread,
  // even while every worker waits on the Store.
  bool quick = false;
  // For a route that is not quick: tried on the I/O thread before the handler
  // goes to a worker. It sees the request but not its body, never waits for a
  // lock, and either answers (true) or leaves the answer untouched (false) for
  // the handler.
  std::function<bool(Exchange&)> answerAtOnce = nullptr;
};

class Router {
 public:
  void add(Route route) { routes_.push_back(std::move(route)); }

  // The route for `path`, or nullptr when nothing (not even "/") is registered.
  const Route* match(const std::string& path) const;

  // Whether `path` + "/" is a registered subtree that `path` itself does not match
  // exactly: such requests are redirected to the subtree root.
  bool isBareSubtreeRoot(const std::string& path) const;

  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

// The path with "." and ".." elements and repeated slashes resolved, as the
// browser would resolve it; a trailing slash is kept.
std::string cleanPath(const std::string& path);
