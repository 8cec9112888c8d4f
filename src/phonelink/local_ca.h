// The local certificate authority of mode "lan": a self-signed ECDSA P-256 CA
// kept in two files of the `mobile_tls` folder, created at the first start and
// then reused, never recreated or overwritten automatically once either file
// exists, so the phone that installed it keeps trusting the PC. Before use it
// is checked: both files whole, the key an ECDSA key belonging to a CA
// certificate that signed itself, and the certificate not expired.
#pragma once

#include <filesystem>
#include <string>

#include "phonelink/x509_objects.h"

inline constexpr const char* kLocalCACertFile = "Velmora_Kestova_Local_CA.crt";
inline constexpr const char* kLocalCAKeyFile = "mobile_ca_private.key";

struct LocalCAPEM {
  std::string certPEM;
  std::string keyPEM;  // PKCS #8
};

// A new authority valid from `notBefore` for one calendar year (its creation
// uses now minus 10 minutes).
Result<LocalCAPEM> makeLocalCA(CertTime notBefore);

struct LocalCA {
  X509Ptr cert;
  KeyPtr key;
  std::string certPEM;  // as read from the file
};

// Reads the authority from `folder` (created owner-only when missing), creating
// both files when both are missing; `now` decides expiry and a new one's validity.
Result<LocalCA> readOrCreateLocalCA(const std::filesystem::path& folder, CertTime now);

// SHA-256 of the certificate's DER as 32 upper-case hex pairs joined by ":".
std::string certificateFingerprint(X509* cert);
