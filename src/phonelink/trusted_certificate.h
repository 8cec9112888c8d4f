// The operator's certificate for the trusted LAN HTTPS mode, checked strictly:
// the key belongs to the first certificate of the chain, and that certificate
// verifies for the host name against the system's trusted roots (OpenSSL's
// default paths, so SSL_CERT_FILE and SSL_CERT_DIR choose another bundle),
// through the chain's intermediates, now, for server authentication.
#pragma once

#include <openssl/x509_vfy.h>

#include <memory>
#include <string>

#include "phonelink/server_certificate.h"
#include "phonelink/x509_objects.h"

struct X509StoreFree {
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
using RootStorePtr = std::unique_ptr<X509_STORE, X509StoreFree>;

// The system's trusted roots.
Result<RootStorePtr> systemTrustedRoots();

struct TrustedIdentity {
  TLSIdentity identity;  // the chain and key as the TLS server loads them
  X509Ptr leaf;
};

// Checks chain and key for `hostname` against `roots` (which may be null: no root set).
Result<TrustedIdentity> verifyTrustedLANMaterial(const std::string& chainPEM,
                                                 const std::string& keyPEM,
                                                 const std::string& hostname, X509_STORE* roots);
