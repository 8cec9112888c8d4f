// What becomes of a request once its head has arrived, before any body byte is
// read: refused or redirected at once (the answer is then written), or handed to
// a route, whose body limit decides how much of the body is read.
#pragma once

#include <string>

#include "http/http_server.h"

struct RequestPlan {
  const Route* route = nullptr;  // null: the answer is already written
  std::string rest;              // for subtree routes, the path after the pattern
};

RequestPlan planRequest(const Site& site, const Request& req, Response& res);
