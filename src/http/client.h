// A small blocking HTTP/1.1 client for loopback peers: the second launch's check
// of the running instance, tests and benchmarks. One connection, kept alive
// between requests and opened again when the server closed it; every exchange
// has an overall time limit.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "http/request.h"
#include "util/result.h"

struct ClientRequest {
  std::string method = "GET";
  std::string target = "/";
  HeaderList headers;  // sent as they are; Host is added when absent
  std::string body;    // sent with a Content-Length when non-empty or the method is not GET
  size_t bodyLimit = SIZE_MAX;  // the answer's body is cut after this many bytes
};

struct ClientReply {
  int status = 0;
  HeaderList headers;
  std::string body;
  std::string header(std::string_view name) const;
};

class HttpClient {
 public:
  HttpClient(std::string host, int port,
             std::chrono::milliseconds timeLimit = std::chrono::seconds(30));
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;

  // One exchange within the time limit. Errors name what failed ("timeout",
  // "connection refused", ...).
  Result<ClientReply> send(const ClientRequest& request);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
