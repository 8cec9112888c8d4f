#include "phonelink/trusted_certificate.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "phonelink/test_certificates.h"

namespace {

using std::chrono::hours;

// A private PKI: root, intermediate, and leaves issued by the intermediate.
struct TestPKI {
  TestPKI() {
    TestCertShape caShape;
    caShape.ca = true;
    caShape.commonName = "Test Root";
    root = makeTestCert(caShape);
    caShape.commonName = "Test Intermediate";
    intermediate = makeTestCert(caShape, &root);
    roots.reset(X509_STORE_new());
    X509_STORE_add_cert(roots.get(), root.cert.get());
  }
  TestCert leaf(TestCertShape shape) { return makeTestCert(shape, &intermediate); }
  static TestCertShape forName(const std::string& name) {
    TestCertShape shape;
    shape.commonName = name;
    shape.subjectAltName = "DNS:" + name;
    return shape;
  }

  TestCert root, intermediate;
  RootStorePtr roots;
};

constexpr const char* kHost = "phone.example.com";

TEST(TrustedCertificate, AcceptsAChainThatVerifiesForTheHost) {
  TestPKI pki;
  TestCert leaf = pki.leaf(TestPKI::forName(kHost));
  std::string chain = leaf.certPEM() + pki.intermediate.certPEM();
  Result<TrustedIdentity> verified =
      verifyTrustedLANMaterial(chain, leaf.keyPEM(), kHost, pki.roots.get());
  ASSERT_TRUE(verified.ok()) << verified.error().message();
  EXPECT_EQ(X509_cmp(verified.value().leaf.get(), leaf.cert.get()), 0);
  EXPECT_EQ(verified.value().identity.chainPEM, chain);
  EXPECT_EQ(verified.value().identity.keyPEM, leaf.keyPEM());

  // An RSA leaf with a PKCS #1 key file is accepted as well.
  TestCertShape rsaShape = TestPKI::forName(kHost);
  rsaShape.rsa = true;
  TestCert rsa = pki.leaf(rsaShape);
  std::string pkcs1;
  {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey_traditional(bio, rsa.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    pkcs1.assign(data, size_t(n));
    BIO_free(bio);
  }
  ASSERT_EQ(pkcs1.rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
  EXPECT_TRUE(verifyTrustedLANMaterial(rsa.certPEM() + pki.intermediate.certPEM(), pkcs1, kHost,
                                       pki.roots.get())
                  .ok());
}

TEST(TrustedCertificate, RefusalsInOrder) {
  TestPKI pki;
  TestCert leaf = pki.leaf(TestPKI::forName(kHost));
  TestCert otherLeaf = pki.leaf(TestPKI::forName(kHost));
  TestCertShape selfShape = TestPKI::forName(kHost);
  TestCert selfSigned = makeTestCert(selfShape);
  TestCert otherName = pki.leaf(TestPKI::forName("other.example.com"));
  TestCertShape expiredShape = TestPKI::forName(kHost);
  expiredShape.notBefore = std::chrono::system_clock::now() - hours(48);
  expiredShape.notAfter = std::chrono::system_clock::now() - hours(1);
  TestCert expired = pki.leaf(expiredShape);
  std::string inter = pki.intermediate.certPEM();

  const std::string kNotTrusted =
      "端末が信頼できるHTTPS証明書ではありません（期限・ホスト名・認証局を確認）: ";
  const std::string kMismatch = "証明書と秘密鍵が一致しません: ";
  struct Case {
    const char* what;
    std::string chain, key, host;
    bool withRoots;
    std::string errorStart;
  };
  std::vector<Case> cases = {
      {"host name rules", leaf.certPEM() + inter, leaf.keyPEM(), "example.com", true,
       "HTTPS用ホスト名は公開ドメインの完全修飾名を指定してください"},
      {"no root set", leaf.certPEM() + inter, leaf.keyPEM(), kHost, false,
       "信頼されたルート証明書を確認できません"},
      {"key of another certificate", leaf.certPEM() + inter, otherLeaf.keyPEM(), kHost, true,
       kMismatch + "tls: private key does not match public key"},
      {"no certificate in the chain", "junk", leaf.keyPEM(), kHost, true,
       kMismatch + "tls: failed to find any PEM data in certificate input"},
      {"no key", leaf.certPEM() + inter, leaf.certPEM(), kHost, true, kMismatch + "tls: "},
      {"self-signed", selfSigned.certPEM(), selfSigned.keyPEM(), kHost, true, kNotTrusted},
      {"another name", otherName.certPEM() + inter, otherName.keyPEM(), kHost, true,
       kNotTrusted + "x509: hostname mismatch"},
      {"expired", expired.certPEM() + inter, expired.keyPEM(), kHost, true,
       kNotTrusted + "x509: certificate has expired"},
      {"intermediate missing", leaf.certPEM(), leaf.keyPEM(), kHost, true, kNotTrusted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<TrustedIdentity> verified =
        verifyTrustedLANMaterial(c.chain, c.key, c.host, c.withRoots ? pki.roots.get() : nullptr);
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().message().rfind(c.errorStart, 0), 0u) << verified.error().message();
    // Never any key material in the message.
    EXPECT_EQ(verified.error().message().find("PRIVATE KEY"), std::string::npos);
  }
}

}  // namespace
