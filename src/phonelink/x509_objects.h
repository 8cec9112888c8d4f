// Owned OpenSSL objects and the few conversions the phone link's certificate
// code shares: PEM blocks in and out, certificate times as clock values, and
// the text of OpenSSL's last error. Nothing here writes key material anywhere
// but into the strings the caller asked for.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct EVPKeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, EVPKeyFree>;

using CertTime = std::chrono::system_clock::time_point;

// One PEM block: its type ("CERTIFICATE") and its decoded bytes.
struct PEMBlock {
  std::string type;
  std::string der;
};

// The first PEM block of `text` (leading text skipped), or nullopt when none decodes.
std::optional<PEMBlock> firstPEMBlock(const std::string& text);
// Every PEM block of `text`, in order.
std::vector<PEMBlock> allPEMBlocks(const std::string& text);

// Parsers for DER; the error is OpenSSL's reason.
Result<X509Ptr> parseCertificateDER(const std::string& der);
Result<KeyPtr> parsePKCS8KeyDER(const std::string& der);

std::string certificatePEM(X509* cert);
// PKCS #8, one "PRIVATE KEY" block.
std::string privateKeyPEM(EVP_PKEY* key);

// A certificate time as a clock value, and a clock value written into one.
CertTime certTime(const ASN1_TIME* t);
bool setCertTime(ASN1_TIME* t, CertTime when);

// Whether the certificate's basic constraints name it a CA.
bool isCACertificate(X509* cert);

// OpenSSL's most recent error as text (and the queue cleared); `fallback` when none.
std::string openSSLError(const std::string& fallback);
