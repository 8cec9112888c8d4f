// The two gates in front of every handler. The access guard refuses any request
// not addressed to our own host and origin (DNS rebinding, other local sites) and
// sets the security headers; the token check refuses API requests that do not
// carry the per-launch token, which only our own pages can learn.
#pragma once

#include <string>

#include "http/request.h"
#include "http/response.h"

struct GuardValues {
  std::string localHost;  // 127.0.0.1:<port>
  std::string origin;     // http://127.0.0.1:<port>
};

// True when the request may go on; otherwise the refusal has been written.
bool localUIGuard(const GuardValues& values, const Request& req, Response& res);

// True when the X-Preview-Token header equals `token`; otherwise the 403 is written.
bool tokenGuard(const std::string& token, const Request& req, Response& res);
