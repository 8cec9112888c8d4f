#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include "platform/name_lookup.h"

Result<std::vector<std::string>> lookupHostAddresses(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) return Error("lookup " + host + ": " + ::gai_strerror(rc));
  std::vector<std::string> addresses;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (a->ai_family == AF_INET) raw = &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
    if (a->ai_family == AF_INET6) raw = &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr;
    if (raw && ::inet_ntop(a->ai_family, raw, text, sizeof text)) addresses.push_back(text);
  }
  ::freeaddrinfo(found);
  return addresses;
}
