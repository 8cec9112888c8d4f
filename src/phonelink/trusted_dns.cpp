/*
 * Resolves the operator's host name under a time limit and checks that every address it gives is
 * the PC's LAN address. systemLookupWithTimeLimit runs the platform look-up on a detached thread
 * and waits on a shared promise. trustedDNSPointsOnlyToPC accepts any AddressLookup, either that
 * one or a fixed answer. Addresses are compared as parsed bytes rather than as text.
 */
#include "phonelink/trusted_dns.h"

#include <future>
#include <memory>
#include <thread>

#include "phonelink/ip_network.h"
#include "platform/name_lookup.h"

Result<std::vector<std::string>> systemLookupWithTimeLimit(const std::string& host) {
  using Answer = Result<std::vector<std::string>>;
  // The promise is shared with the thread, so the thread can still set it after this function has
  // returned on a timeout.
  auto promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = promise->get_future();
  try {
    // Detached: a resolver that hangs keeps only its own thread, not the caller.
    std::thread([promise, host] { promise->set_value(lookupHostAddresses(host)); }).detach();
  } catch (const std::system_error& e) {
    return Error(std::string("lookup ") + host + ": " + e.what());
  }
  // On a timeout the look-up thread keeps running and later sets a value nobody reads.
  if (answer.wait_for(kTrustedDNSTimeLimit) != std::future_status::ready) {
    return Error("lookup " + host + ": i/o timeout");
  }
  return answer.get();
}

Status trustedDNSPointsOnlyToPC(const std::string& hostname, const std::string& pcIP,
                                const AddressLookup& lookup) {
  Result<std::vector<std::string>> addresses = lookup(hostname);
  // A failed look-up and an empty answer give the same message.
  if (!addresses.ok() || addresses.value().empty()) {
    return Error("HTTPSドメインの名前解決に失敗しました。LANのDNSを確認してください");
  }
  std::optional<IPBytes> pc = parseIP(pcIP);
  if (!pc) return Error("PCのLANアドレスを取得できません");
  for (const std::string& address : addresses.value()) {
    std::optional<IPBytes> ip = parseIP(address);
    // An address that does not parse fails like a different one, and the first such address in the
    // list is the one named.
    if (!ip || *ip != *pc) {
      return Error("HTTPSドメインの接続先がこのPCのLANアドレスと一致しません: " + address);
    }
  }
  return OkStatus();
}
