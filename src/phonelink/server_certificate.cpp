#include "phonelink/server_certificate.h"

#include <openssl/x509v3.h>

#include "phonelink/certificate_fields.h"
#include "phonelink/ip_network.h"
#include "phonelink/local_ca.h"

namespace {

constexpr const char* kServerCommonName = "Velmora Kestova Mobile LAN";
constexpr auto kServerLifetime = std::chrono::hours(24 * 60);
// Below this much validity left, a certificate would lapse during a working day.
constexpr auto kShortestUsefulLife = std::chrono::hours(12);

Result<X509Ptr> issueServerCertificate(const LocalCA& ca, EVP_PKEY* serverKey,
                                       const std::string& lanIP, CertTime notBefore,
                                       CertTime notAfter) {
  X509Ptr cert(X509_new());
  if (!cert) return Error("x509: " + openSSLError("out of memory"));
  X509* c = cert.get();
  X509* issuer = ca.cert.get();
  Status steps = setSerial(c);
  if (steps.ok()) steps = setCommonName(X509_get_subject_name(c), kServerCommonName);
  if (steps.ok()) {
    bool ok = X509_set_version(c, 2) == 1 &&
              X509_set_issuer_name(c, X509_get_subject_name(issuer)) == 1 &&
              setCertTime(X509_getm_notBefore(c), notBefore) &&
              setCertTime(X509_getm_notAfter(c), notAfter) && X509_set_pubkey(c, serverKey) == 1;
    if (!ok) steps = Error("x509: " + openSSLError("cannot build the certificate"));
  }
  std::string san = "IP:" + lanIP;
  if (steps.ok()) steps = addExtension(c, issuer, NID_basic_constraints, "critical,CA:FALSE");
  if (steps.ok()) steps = addExtension(c, issuer, NID_key_usage, "critical,digitalSignature");
  if (steps.ok()) steps = addExtension(c, issuer, NID_ext_key_usage, "serverAuth");
  if (steps.ok()) steps = addExtension(c, issuer, NID_subject_alt_name, san.c_str());
  if (steps.ok()) steps = addExtension(c, issuer, NID_authority_key_identifier, "keyid:always");
  if (!steps.ok()) return steps.error();
  if (X509_sign(c, ca.key.get(), EVP_sha256()) <= 0) {
    return Error("x509: " + openSSLError("signing failed"));
  }
  return cert;
}

}  // namespace

bool privateLANAddress(const std::string& ip) {
  std::optional<IPBytes> bytes = parseIP(ip);
  if (!bytes) return false;
  if (bytes->size() == 16) return ((*bytes)[0] & 0xfe) == 0xfc;
  return privateIPv4(*bytes);
}

Result<MobileCertificate> secureMobileCertificate(const std::filesystem::path& dataDir,
                                                  const std::string& lanIP, CertTime now) {
  if (!privateLANAddress(lanIP)) return Error("プライベートIPアドレスが必要です");
  std::filesystem::path folder = dataDir / "mobile_tls";
  Result<LocalCA> ca = readOrCreateLocalCA(folder, now);
  if (!ca.ok()) return ca.error();
  KeyPtr serverKey(EVP_EC_gen("P-256"));
  if (!serverKey) return Error("ecdsa: " + openSSLError("key generation failed"));
  CertTime notBefore = now - std::chrono::minutes(5);
  CertTime notAfter =
      std::min(notBefore + kServerLifetime, certTime(X509_get0_notAfter(ca.value().cert.get())));
  if (notAfter <= now + kShortestUsefulLife) {
    return Error("ローカル認証局の期限が近いため証明書を発行できません");
  }
  Result<X509Ptr> cert =
      issueServerCertificate(ca.value(), serverKey.get(), canonicalIP(lanIP), notBefore, notAfter);
  if (!cert.ok()) return cert.error();
  MobileCertificate out;
  out.fingerprint = certificateFingerprint(ca.value().cert.get());
  out.caFile = folder / kLocalCACertFile;
  // The authority as parsed, so nothing but its one block can follow the leaf.
  out.identity.chainPEM =
      certificatePEM(cert.value().get()) + certificatePEM(ca.value().cert.get());
  out.identity.keyPEM = privateKeyPEM(serverKey.get());
  return out;
}
