/*
 * Thin wrappers over OpenSSL. PEM text is read through a memory BIO into blocks of type and bytes,
 * DER bytes are parsed into owned certificates and keys, and objects are written back to PEM
 * through a memory BIO. ASN.1 times convert to and from system_clock. Failures come back as empty
 * strings, nullopt, false or an Error carrying OpenSSL's reason from openSSLError, which also
 * clears the error queue.
 */
#include "phonelink/x509_objects.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <optional>

namespace {

struct BIOFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using BIOPtr = std::unique_ptr<BIO, BIOFree>;

std::string drain(BIO* bio) {
  char* data = nullptr;
  // The pointer refers to the BIO's own buffer, so the bytes are copied before the BIO is freed.
  long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, size_t(size)) : std::string();
}

// Reads the next block from `bio`; nullopt at the end or on a damaged block.
std::optional<PEMBlock> nextBlock(BIO* bio) {
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  if (PEM_read_bio(bio, &name, &header, &data, &length) != 1) {
    // Reaching the end of the input also queues an OpenSSL error. Clearing it keeps that error
    // from showing up in a later openSSLError call.
    ERR_clear_error();
    return std::nullopt;
  }
  PEMBlock block{name, std::string(reinterpret_cast<char*>(data), size_t(length))};
  OPENSSL_free(name);
  OPENSSL_free(header);
  // The bytes may be a private key: wipe them before giving the memory back.
  OPENSSL_clear_free(data, size_t(length));
  return block;
}

}  // namespace

std::optional<PEMBlock> firstPEMBlock(const std::string& text) {
  BIOPtr bio(BIO_new_mem_buf(text.data(), int(text.size())));
  return bio ? nextBlock(bio.get()) : std::nullopt;
}

std::vector<PEMBlock> allPEMBlocks(const std::string& text) {
  std::vector<PEMBlock> blocks;
  BIOPtr bio(BIO_new_mem_buf(text.data(), int(text.size())));
  if (!bio) return blocks;
  while (std::optional<PEMBlock> block = nextBlock(bio.get())) blocks.push_back(std::move(*block));
  return blocks;
}

Result<X509Ptr> parseCertificateDER(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, long(der.size())));
  if (!cert) return Error("x509: " + openSSLError("malformed certificate"));
  return cert;
}

Result<KeyPtr> parsePKCS8KeyDER(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(der.size()));
  if (!info) return Error("x509: " + openSSLError("malformed PKCS #8 private key"));
  // The key is converted from info without taking it over, so info is freed here whether or not
  // the conversion worked.
  KeyPtr key(EVP_PKCS82PKEY(info));
  PKCS8_PRIV_KEY_INFO_free(info);
  if (!key) return Error("x509: " + openSSLError("unsupported PKCS #8 private key"));
  return key;
}

std::string certificatePEM(X509* cert) {
  BIOPtr bio(BIO_new(BIO_s_mem()));
  // Any failure gives "", the same result as no output.
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return "";
  return drain(bio.get());
}

std::string privateKeyPEM(EVP_PKEY* key) {
  BIOPtr bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return "";
  }
  return drain(bio.get());
}

CertTime certTime(const ASN1_TIME* t) {
  using namespace std::chrono;
  struct tm parts {};
  // A null or unreadable time gives the clock's epoch, the default time_point.
  if (t == nullptr || ASN1_TIME_to_tm(t, &parts) != 1) return CertTime{};
  // tm_year counts from 1900 and tm_mon from 0. For example, tm_year 125, tm_mon 0 and tm_mday 2
  // give 2025-01-02, and the hour, minute and second are added after.
  sys_days day = year(parts.tm_year + 1900) / month(unsigned(parts.tm_mon + 1)) /
                 std::chrono::day(unsigned(parts.tm_mday));
  return CertTime(day) + hours(parts.tm_hour) + minutes(parts.tm_min) + seconds(parts.tm_sec);
}

bool setCertTime(ASN1_TIME* t, CertTime when) {
  // to_time_t drops any fraction of a second.
  time_t seconds = std::chrono::system_clock::to_time_t(when);
  return ASN1_TIME_set(t, seconds) != nullptr;
}

bool isCACertificate(X509* cert) {
  return (X509_get_extension_flags(cert) & EXFLAG_CA) != 0;
}

std::string openSSLError(const std::string& fallback) {
  // ERR_get_error takes the earliest queued error; the rest are then cleared.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  const char* reason = ERR_reason_error_string(code);
  // OpenSSL may have no reason text for a code, and then the fallback is used.
  return reason ? reason : fallback;
}
