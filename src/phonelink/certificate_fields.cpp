/*
 * Fills in the serial, extensions and common name of an OpenSSL certificate, and turns each
 * OpenSSL failure into an Error carrying openSSLError's text. setSerial reads 16 random bytes from
 * randomSerial as an unsigned big-endian number.
 */
#include "phonelink/certificate_fields.h"

#include <openssl/bn.h>
#include <openssl/x509v3.h>

#include "util/token.h"

Result<std::string> randomSerial() {
  std::string bytes(16, '\0');
  try {
    secureRandomBytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  } catch (const RandomSourceFailure&) {
    return Error("crypto/rand: the system's random source failed");
  }
  return bytes;
}

Status setSerial(X509* cert) {
  Result<std::string> serial = randomSerial();
  if (!serial.ok()) return serial.error();
  const std::string& bytes = serial.value();
  BIGNUM* number =
      BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), nullptr);
  // The number is written into the serial field the certificate already owns. A failed BN_bin2bn
  // stops the check before the conversion runs.
  bool ok = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
  BN_free(number);
  if (!ok) return Error("x509: " + openSSLError("cannot set the serial number"));
  return OkStatus();
}

Status addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Passing the issuer and subject lets extensions that refer to either certificate resolve. With
  // nodb, the value text must not refer to a configuration section.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
  bool ok = ext && X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  if (!ok) return Error("x509: " + openSSLError("cannot add an extension"));
  return OkStatus();
}

Status setCommonName(X509_NAME* name, const char* commonName) {
  // Length -1 makes OpenSSL measure the NUL-terminated text. loc -1 with set 0 appends the CN as a
  // new entry.
  bool ok = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                       0) == 1;
  if (!ok) return Error("x509: " + openSSLError("cannot set the common name"));
  return OkStatus();
}
