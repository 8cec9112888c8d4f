#include "phonelink/local_ca.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "phonelink/certificate_fields.h"
#include "platform/permissions.h"
#include "util/private_file.h"

namespace {

constexpr const char* kCACommonName = "Velmora Kestova Local Pairing CA";

// One calendar year later; 29 February moves on to 1 March.
CertTime oneYearAfter(CertTime t) {
  using namespace std::chrono;
  sys_days day = floor<days>(t);
  year_month_day ymd(day);
  year_month_day next(ymd.year() + years(1), ymd.month(), ymd.day());
  return CertTime(sys_days(next)) + (t - CertTime(day));
}

}  // namespace

Result<LocalCAPEM> makeLocalCA(CertTime notBefore) {
  KeyPtr key(EVP_EC_gen("P-256"));
  X509Ptr cert(X509_new());
  if (!key || !cert) return Error("ecdsa: " + openSSLError("key generation failed"));
  X509* c = cert.get();
  Status steps = setSerial(c);
  if (steps.ok()) steps = setCommonName(X509_get_subject_name(c), kCACommonName);
  if (steps.ok()) {
    bool ok = X509_set_version(c, 2) == 1 &&
              X509_set_issuer_name(c, X509_get_subject_name(c)) == 1 &&
              setCertTime(X509_getm_notBefore(c), notBefore) &&
              setCertTime(X509_getm_notAfter(c), oneYearAfter(notBefore)) &&
              X509_set_pubkey(c, key.get()) == 1;
    if (!ok) steps = Error("x509: " + openSSLError("cannot build the certificate"));
  }
  if (steps.ok()) steps = addExtension(c, c, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  if (steps.ok()) steps = addExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (steps.ok()) steps = addExtension(c, c, NID_subject_key_identifier, "hash");
  if (!steps.ok()) return steps.error();
  if (X509_sign(c, key.get(), EVP_sha256()) <= 0) {
    return Error("x509: " + openSSLError("signing failed"));
  }
  return LocalCAPEM{certificatePEM(c), privateKeyPEM(key.get())};
}

namespace {

constexpr const char* kIncomplete =
    "スマホ用証明書が不完全です。手動で確認してください（自動再作成は行いません）";

// Writes a new authority: the key first, so a crash between the two leaves a
// key without a certificate, which the next start refuses rather than replaces.
Result<LocalCAPEM> createLocalCAFiles(const std::filesystem::path& folder, CertTime now) {
  Result<LocalCAPEM> made = makeLocalCA(now - std::chrono::minutes(10));
  if (!made.ok()) return made.error();
  Status key = writePrivateFileAtomic(folder / kLocalCAKeyFile, made.value().keyPEM);
  if (!key.ok()) return key.error();
  Status cert = writeSharedFileAtomic(folder / kLocalCACertFile, made.value().certPEM);
  if (!cert.ok()) return cert.error();
  return made;
}

Result<LocalCAPEM> readOrCreateLocalCAFiles(const std::filesystem::path& folder, CertTime now) {
  Result<FileRead> cert = readWholeFile(folder / kLocalCACertFile);
  Result<FileRead> key = readWholeFile(folder / kLocalCAKeyFile);
  bool certMissing = cert.ok() && cert.value().missing;
  bool keyMissing = key.ok() && key.value().missing;
  if (certMissing && keyMissing) return createLocalCAFiles(folder, now);
  if (!cert.ok() || !key.ok() || certMissing || keyMissing) return Error(kIncomplete);
  return LocalCAPEM{std::move(cert.value().content), std::move(key.value().content)};
}

}  // namespace

Result<LocalCA> readOrCreateLocalCA(const std::filesystem::path& folder, CertTime now) {
  Status made = makePrivateDir(folder);
  if (!made.ok()) return made.error();
  Result<LocalCAPEM> files = readOrCreateLocalCAFiles(folder, now);
  if (!files.ok()) return files.error();
  std::optional<PEMBlock> certBlock = firstPEMBlock(files.value().certPEM);
  std::optional<PEMBlock> keyBlock = firstPEMBlock(files.value().keyPEM);
  if (!certBlock || !keyBlock || certBlock->type != "CERTIFICATE" ||
      keyBlock->type != "PRIVATE KEY") {
    return Error("スマホ用証明書が破損しています");
  }
  Result<X509Ptr> cert = parseCertificateDER(certBlock->der);
  if (!cert.ok()) return cert.error();
  Result<KeyPtr> key = parsePKCS8KeyDER(keyBlock->der);
  if (!key.ok()) return key.error();
  X509* c = cert.value().get();
  EVP_PKEY* k = key.value().get();
  EVP_PKEY* certKey = X509_get0_pubkey(c);
  if (EVP_PKEY_get_base_id(k) != EVP_PKEY_EC || !isCACertificate(c) || certKey == nullptr ||
      X509_verify(c, certKey) != 1) {
    ERR_clear_error();
    return Error("ローカル認証局の検証に失敗しました");
  }
  if (EVP_PKEY_eq(k, certKey) != 1 || now > certTime(X509_get0_notAfter(c))) {
    ERR_clear_error();
    return Error("ローカル認証局の鍵が不正、または有効期限切れです");
  }
  return LocalCA{std::move(cert).value(), std::move(key).value(), files.value().certPEM};
}

std::string certificateFingerprint(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert, EVP_sha256(), digest, &length) != 1) return "";
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) out += ':';
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}
