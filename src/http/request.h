// A request as it arrived: the head exactly as the client sent it, the path
// decoded once, and the query split into its parameters. Header names compare
// without regard to case; header values are never decoded here, so a handler
// that wants a percent-encoded value decodes it itself, once.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string target;    // the request target as sent
  std::string path;      // the target's path, percent-decoded once
  std::string rawQuery;  // after the first '?', as sent
  std::vector<std::pair<std::string, std::string>> params;  // the query, decoded
  HeaderList headers;                                       // in the order sent
  std::string peerAddress;  // the client's IP address in its canonical text form
  bool tls = false;         // arrived over TLS

  // The first value of a header ("" when absent), and whether it is present.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  size_t headerCount(std::string_view name) const;

  // The first value of a query parameter ("" when absent).
  std::string param(std::string_view key) const;
  bool hasParam(std::string_view key) const;
};

// Fills path, rawQuery and params from `target`. False when the target is not a
// path starting with '/' or its path holds a broken escape or a NUL byte. Query
// pairs that do not decode are left out, as browsers never send them.
bool parseTarget(Request& req);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
