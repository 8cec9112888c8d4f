#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/name_lookup.h"
#include "platform/wide_text_windows.h"

Result<std::vector<std::string>> lookupHostAddresses(const std::string& host) {
  // Winsock counts its users; this one is released below.
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return Error("lookup " + host + ": Winsock");
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  int rc = GetAddrInfoW(widen(host).c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    WSACleanup();
    return Error("lookup " + host + ": " + systemErrorText(DWORD(rc)));
  }
  std::vector<std::string> addresses;
  for (ADDRINFOW* a = found; a != nullptr; a = a->ai_next) {
    wchar_t text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (a->ai_family == AF_INET) raw = &reinterpret_cast<SOCKADDR_IN*>(a->ai_addr)->sin_addr;
    if (a->ai_family == AF_INET6) raw = &reinterpret_cast<SOCKADDR_IN6*>(a->ai_addr)->sin6_addr;
    if (raw && InetNtopW(a->ai_family, raw, text, INET6_ADDRSTRLEN)) {
      addresses.push_back(narrow(text));
    }
  }
  FreeAddrInfoW(found);
  WSACleanup();
  return addresses;
}
