#include "phonelink/trusted_certificate.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "phonelink/trusted_hostname.h"

namespace {

struct StackFree {
  void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
struct StoreContextFree {
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
};

// The key of any PEM form OpenSSL reads (PKCS #8, PKCS #1, SEC 1).
Result<KeyPtr> parseAnyPrivateKeyPEM(const std::string& keyPEM) {
  BIO* bio = BIO_new_mem_buf(keyPEM.data(), int(keyPEM.size()));
  KeyPtr key(bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr);
  BIO_free(bio);
  if (!key) return Error("tls: " + openSSLError("failed to find any PEM data in key input"));
  return key;
}

// X509KeyPair: the certificates of the chain, leaf first, and the key of the leaf.
struct KeyPair {
  std::vector<std::string> certDER;  // leaf first
  X509Ptr leaf;
  KeyPtr key;
};

Result<KeyPair> pairChainAndKey(const std::string& chainPEM, const std::string& keyPEM) {
  KeyPair pair;
  for (PEMBlock& block : allPEMBlocks(chainPEM)) {
    if (block.type == "CERTIFICATE") pair.certDER.push_back(std::move(block.der));
  }
  if (pair.certDER.empty()) return Error("tls: failed to find any PEM data in certificate input");
  Result<KeyPtr> key = parseAnyPrivateKeyPEM(keyPEM);
  if (!key.ok()) return key.error();
  pair.key = std::move(key).value();
  Result<X509Ptr> leaf = parseCertificateDER(pair.certDER.front());
  if (!leaf.ok()) return leaf.error();
  pair.leaf = std::move(leaf).value();
  if (X509_check_private_key(pair.leaf.get(), pair.key.get()) != 1) {
    ERR_clear_error();
    return Error("tls: private key does not match public key");
  }
  return pair;
}

// Verifies `certs` (leaf first) for `hostname`; the error is OpenSSL's reason.
Status verifyForHost(const std::vector<X509Ptr>& certs, const std::string& hostname,
                     X509_STORE* roots) {
  std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
  for (size_t i = 1; i < certs.size(); ++i) {
    X509_up_ref(certs[i].get());
    sk_X509_push(intermediates.get(), certs[i].get());
  }
  std::unique_ptr<X509_STORE_CTX, StoreContextFree> ctx(X509_STORE_CTX_new());
  if (!ctx ||
      X509_STORE_CTX_init(ctx.get(), roots, certs.front().get(), intermediates.get()) != 1) {
    return Error("x509: " + openSSLError("cannot start verification"));
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set1_host(param, hostname.c_str(), hostname.size());
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
  if (X509_verify_cert(ctx.get()) == 1) return OkStatus();
  int code = X509_STORE_CTX_get_error(ctx.get());
  ERR_clear_error();
  return Error(std::string("x509: ") + X509_verify_cert_error_string(code));
}

}  // namespace

Result<RootStorePtr> systemTrustedRoots() {
  RootStorePtr store(X509_STORE_new());
  if (!store || X509_STORE_set_default_paths(store.get()) != 1) {
    return Error("OSの信頼された証明書を確認できません: " +
                 openSSLError("cannot load the default verify paths"));
  }
  return store;
}

Result<TrustedIdentity> verifyTrustedLANMaterial(const std::string& chainPEM,
                                                 const std::string& keyPEM,
                                                 const std::string& hostname, X509_STORE* roots) {
  if (!validTrustedHostname(hostname)) {
    return Error("HTTPS用ホスト名は公開ドメインの完全修飾名を指定してください");
  }
  if (roots == nullptr) return Error("信頼されたルート証明書を確認できません");
  Result<KeyPair> pair = pairChainAndKey(chainPEM, keyPEM);
  if (!pair.ok()) return pair.error().prefixed("証明書と秘密鍵が一致しません: ");
  if (pair.value().certDER.empty()) return Error("証明書の内容がありません");
  std::vector<X509Ptr> certs;
  certs.push_back(std::move(pair.value().leaf));
  for (size_t i = 1; i < pair.value().certDER.size(); ++i) {
    Result<X509Ptr> intermediate = parseCertificateDER(pair.value().certDER[i]);
    if (!intermediate.ok()) return intermediate.error();
    certs.push_back(std::move(intermediate).value());
  }
  Status verified = verifyForHost(certs, hostname, roots);
  if (!verified.ok()) {
    return verified.error().prefixed(
        "端末が信頼できるHTTPS証明書ではありません（期限・ホスト名・認証局を確認）: ");
  }
  TrustedIdentity out;
  for (const X509Ptr& cert : certs) out.identity.chainPEM += certificatePEM(cert.get());
  out.identity.keyPEM = privateKeyPEM(pair.value().key.get());
  out.leaf = std::move(certs.front());
  return out;
}
