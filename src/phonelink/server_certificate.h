// The server certificate of mode "lan": issued by the local authority at every
// start for the one LAN address the listener uses, with a fresh key, and kept
// only in memory for the run of that mode. The phone trusts it through the
// authority it installed, so the authority's fingerprint goes to the PC screen.
#pragma once

#include <filesystem>
#include <string>

#include "phonelink/x509_objects.h"

// A certificate chain (leaf first) and its private key, as PEM.
struct TLSIdentity {
  std::string chainPEM;
  std::string keyPEM;
};

struct MobileCertificate {
  std::string fingerprint;  // of the authority
  std::filesystem::path caFile;
  TLSIdentity identity;  // server certificate and authority, with the server key
};

// Whether `ip` is a private address: IPv4 10/8, 172.16/12, 192.168/16 or IPv6 fc00::/7.
bool privateLANAddress(const std::string& ip);

// Issues the server certificate for `lanIP` from the authority in the data
// folder's `mobile_tls` (created at the first call).
Result<MobileCertificate> secureMobileCertificate(const std::filesystem::path& dataDir,
                                                  const std::string& lanIP, CertTime now);
