#include "phonelink/server_certificate.h"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <fstream>

#include "phonelink/local_ca.h"
#include "phonelink/test_certificates.h"
#include "platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

class ServerCertificateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<TempDir>> made = TempDir::create("kestova-servercert-");
    ASSERT_TRUE(made.ok());
    dir = std::move(made).value();
  }

  // An authority whose validity ends `left` from now.
  void installAuthorityEndingIn(std::chrono::system_clock::duration left) {
    CertTime notAfter = now + left;
    Result<LocalCAPEM> ca = makeLocalCA(notAfter - hours(24 * 365));
    ASSERT_TRUE(ca.ok());
    fs::create_directories(dir->path() / "mobile_tls");
    std::ofstream(dir->path() / "mobile_tls" / kLocalCACertFile) << ca.value().certPEM;
    std::ofstream(dir->path() / "mobile_tls" / kLocalCAKeyFile) << ca.value().keyPEM;
  }

  static std::vector<X509Ptr> chainOf(const std::string& pem) {
    std::vector<X509Ptr> certs;
    for (const PEMBlock& block : allPEMBlocks(pem)) {
      Result<X509Ptr> cert = parseCertificateDER(block.der);
      if (cert.ok()) certs.push_back(std::move(cert).value());
    }
    return certs;
  }

  CertTime now = std::chrono::system_clock::now();
  std::unique_ptr<TempDir> dir;
};

TEST_F(ServerCertificateTest, IssuedForTheOneLANAddressAndChainedToTheAuthority) {
  Result<MobileCertificate> issued = secureMobileCertificate(dir->path(), "192.168.77.1", now);
  ASSERT_TRUE(issued.ok()) << issued.error().message();
  EXPECT_EQ(issued.value().caFile, dir->path() / "mobile_tls" / "Velmora_Kestova_Local_CA.crt");

  std::vector<X509Ptr> chain = chainOf(issued.value().identity.chainPEM);
  ASSERT_EQ(chain.size(), 2u);
  X509* leaf = chain[0].get();
  X509* ca = chain[1].get();
  EXPECT_EQ(issued.value().fingerprint, certificateFingerprint(ca));
  EXPECT_EQ(X509_verify(leaf, X509_get0_pubkey(ca)), 1);
  EXPECT_EQ(X509_check_issued(ca, leaf), X509_V_OK);

  // Exactly one subject alternative name: the IP address, no DNS name.
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr));
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);
  GENERAL_NAME* only = sk_GENERAL_NAME_value(names, 0);
  ASSERT_EQ(only->type, GEN_IPADD);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(only->d.ip)),
                        size_t(ASN1_STRING_length(only->d.ip))),
            std::string("\xC0\xA8\x4D\x01", 4));
  GENERAL_NAMES_free(names);
  EXPECT_EQ(X509_check_ip_asc(leaf, "192.168.77.1", 0), 1);

  char name[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(leaf), NID_commonName, name, sizeof name);
  EXPECT_STREQ(name, "Velmora Kestova Mobile LAN");
  EXPECT_FALSE(isCACertificate(leaf));
  EXPECT_NE(X509_get_extension_flags(leaf) & EXFLAG_BCONS, 0u);
  EXPECT_EQ(X509_get_key_usage(leaf), uint32_t(KU_DIGITAL_SIGNATURE));
  EXPECT_EQ(X509_get_extended_key_usage(leaf), uint32_t(XKU_SSL_SERVER));
  EXPECT_EQ(X509_check_purpose(leaf, X509_PURPOSE_SSL_SERVER, 0), 1);
  CertTime notBefore = certTime(X509_get0_notBefore(leaf));
  CertTime notAfter = certTime(X509_get0_notAfter(leaf));
  EXPECT_LE(std::chrono::abs(notBefore - (now - std::chrono::minutes(5))), std::chrono::seconds(2));
  EXPECT_EQ(notAfter - notBefore, hours(24 * 60));

  // The key is a new P-256 key in PKCS #8, belonging to the leaf.
  EXPECT_EQ(issued.value().identity.keyPEM.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  std::optional<PEMBlock> keyBlock = firstPEMBlock(issued.value().identity.keyPEM);
  ASSERT_TRUE(keyBlock);
  Result<KeyPtr> key = parsePKCS8KeyDER(keyBlock->der);
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(X509_check_private_key(leaf, key.value().get()), 1);
  char group[64] = {};
  size_t groupLength = 0;
  EVP_PKEY_get_group_name(key.value().get(), group, sizeof group, &groupLength);
  EXPECT_STREQ(group, "prime256v1");

  // The next start reuses the authority but issues a new certificate and key.
  Result<MobileCertificate> again = secureMobileCertificate(dir->path(), "192.168.77.1", now);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().fingerprint, issued.value().fingerprint);
  EXPECT_NE(again.value().identity.keyPEM, issued.value().identity.keyPEM);
  EXPECT_NE(
      ASN1_INTEGER_cmp(X509_get0_serialNumber(leaf),
                       X509_get0_serialNumber(chainOf(again.value().identity.chainPEM)[0].get())),
      0);
}

TEST_F(ServerCertificateTest, OnlyPrivateAddressesGetACertificate) {
  struct Case {
    const char* ip;
    bool allowed;
  };
  for (const Case& c : std::vector<Case>{{"10.1.2.3", true},
                                         {"172.16.0.1", true},
                                         {"172.31.255.254", true},
                                         {"192.168.0.5", true},
                                         {"fd12::5", true},
                                         {"fc00::1", true},
                                         {"172.32.0.1", false},
                                         {"8.8.8.8", false},
                                         {"169.254.3.4", false},
                                         {"127.0.0.1", false},
                                         {"fe80::1", false},
                                         {"2001:db8::1", false},
                                         {"not an address", false},
                                         {"", false}}) {
    SCOPED_TRACE(c.ip);
    EXPECT_EQ(privateLANAddress(c.ip), c.allowed);
  }
  Result<MobileCertificate> refused = secureMobileCertificate(dir->path(), "8.8.8.8", now);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "プライベートIPアドレスが必要です");
  EXPECT_FALSE(fs::exists(dir->path() / "mobile_tls"));  // checked before anything is made
}

TEST_F(ServerCertificateTest, AnAuthorityNearItsEndLimitsOrRefusesTheCertificate) {
  installAuthorityEndingIn(hours(24 * 10));
  Result<MobileCertificate> shortened = secureMobileCertificate(dir->path(), "10.0.0.7", now);
  ASSERT_TRUE(shortened.ok()) << shortened.error().message();
  std::vector<X509Ptr> chain = chainOf(shortened.value().identity.chainPEM);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(
      ASN1_TIME_compare(X509_get0_notAfter(chain[0].get()), X509_get0_notAfter(chain[1].get())), 0);

  fs::remove_all(dir->path() / "mobile_tls");
  installAuthorityEndingIn(hours(6));
  Result<MobileCertificate> refused = secureMobileCertificate(dir->path(), "10.0.0.7", now);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "ローカル認証局の期限が近いため証明書を発行できません");
}

}  // namespace
