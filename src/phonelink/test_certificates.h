// Throw-away certificates for the tests of the phone link's certificate code:
// roots, intermediates and leaves with the names, validity and key type a test
// needs, signed by whichever issuer it gives.
#pragma once

#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <string>
#include <vector>

#include "phonelink/certificate_fields.h"
#include "phonelink/x509_objects.h"

struct TestCertShape {
  std::string commonName = "test";
  bool ca = false;             // basic constraints CA:TRUE
  bool constraints = true;     // with basic constraints at all
  std::string subjectAltName;  // "DNS:phone.example.com", "IP:192.168.77.1"
  bool serverAuth = true;      // extended key usage
  bool rsa = false;            // an RSA key instead of ECDSA P-256
  CertTime notBefore = std::chrono::system_clock::now() - std::chrono::hours(1);
  CertTime notAfter = std::chrono::system_clock::now() + std::chrono::hours(24 * 30);
};

struct TestCert {
  X509Ptr cert;
  KeyPtr key;
  std::string certPEM() const { return certificatePEM(cert.get()); }
  std::string keyPEM() const { return privateKeyPEM(key.get()); }
};

// A certificate for `shape`, signed by `issuer` (self-signed when null).
inline TestCert makeTestCert(const TestCertShape& shape, const TestCert* issuer = nullptr) {
  TestCert out;
  out.key.reset(shape.rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
  out.cert.reset(X509_new());
  X509* c = out.cert.get();
  X509* signer = issuer ? issuer->cert.get() : c;
  X509_set_version(c, 2);
  (void)setSerial(c);
  (void)setCommonName(X509_get_subject_name(c), shape.commonName.c_str());
  X509_set_issuer_name(c, X509_get_subject_name(signer));
  setCertTime(X509_getm_notBefore(c), shape.notBefore);
  setCertTime(X509_getm_notAfter(c), shape.notAfter);
  X509_set_pubkey(c, out.key.get());
  if (shape.constraints) {
    (void)addExtension(c, signer, NID_basic_constraints,
                       shape.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  }
  if (shape.ca) (void)addExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  (void)addExtension(c, signer, NID_subject_key_identifier, "hash");
  if (issuer) (void)addExtension(c, signer, NID_authority_key_identifier, "keyid:always");
  if (shape.serverAuth && !shape.ca) (void)addExtension(c, signer, NID_ext_key_usage, "serverAuth");
  if (!shape.subjectAltName.empty()) {
    (void)addExtension(c, signer, NID_subject_alt_name, shape.subjectAltName.c_str());
  }
  X509_sign(c, issuer ? issuer->key.get() : out.key.get(), EVP_sha256());
  return out;
}
