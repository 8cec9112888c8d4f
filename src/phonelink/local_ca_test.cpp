#include "phonelink/local_ca.h"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <regex>

#include "phonelink/test_certificates.h"
#include "platform/temp_dir.h"
#include "util/private_file.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::minutes;

constexpr const char* kIncomplete =
    "スマホ用証明書が不完全です。手動で確認してください（自動再作成は行いません）";
constexpr const char* kDamaged = "スマホ用証明書が破損しています";
constexpr const char* kNotVerified = "ローカル認証局の検証に失敗しました";
constexpr const char* kBadKeyOrExpired = "ローカル認証局の鍵が不正、または有効期限切れです";

class LocalCATest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<TempDir>> made = TempDir::create("kestova-ca-");
    ASSERT_TRUE(made.ok());
    dir = std::move(made).value();
  }
  fs::path folder() const { return dir->path() / "mobile_tls"; }
  fs::path certFile() const { return folder() / kLocalCACertFile; }
  fs::path keyFile() const { return folder() / kLocalCAKeyFile; }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  // Both files from a test certificate and key.
  void install(const TestCert& ca) {
    write(certFile(), ca.certPEM());
    write(keyFile(), ca.keyPEM());
  }

  CertTime now = std::chrono::system_clock::now();
  std::unique_ptr<TempDir> dir;
};

TEST_F(LocalCATest, CreatedOnceThenReusedWithTheSameFingerprint) {
  Result<LocalCA> first = readOrCreateLocalCA(folder(), now);
  ASSERT_TRUE(first.ok()) << first.error().message();
  std::string certBytes = read(certFile()), keyBytes = read(keyFile());
  EXPECT_EQ(certBytes.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
  EXPECT_EQ(keyBytes.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);

  X509* cert = first.value().cert.get();
  EXPECT_EQ(EVP_PKEY_get_base_id(first.value().key.get()), EVP_PKEY_EC);
  char group[64] = {};
  size_t groupLength = 0;
  EVP_PKEY_get_group_name(first.value().key.get(), group, sizeof group, &groupLength);
  EXPECT_STREQ(group, "prime256v1");
  char name[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
  EXPECT_STREQ(name, "Velmora Kestova Local Pairing CA");
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)), 0);
  EXPECT_TRUE(isCACertificate(cert));
  EXPECT_EQ(X509_get_pathlen(cert), 0);
  EXPECT_EQ(X509_get_key_usage(cert), uint32_t(KU_KEY_CERT_SIGN | KU_CRL_SIGN));
  CertTime notBefore = certTime(X509_get0_notBefore(cert));
  CertTime notAfter = certTime(X509_get0_notAfter(cert));
  EXPECT_LE(std::chrono::abs(notBefore - (now - minutes(10))), std::chrono::seconds(2));
  auto year = notAfter - notBefore;
  EXPECT_TRUE(year == hours(24 * 365) || year == hours(24 * 366));

  Result<LocalCA> second = readOrCreateLocalCA(folder(), now + hours(1));
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(read(certFile()), certBytes);
  EXPECT_EQ(read(keyFile()), keyBytes);
  EXPECT_EQ(certificateFingerprint(second.value().cert.get()), certificateFingerprint(cert));
}

TEST_F(LocalCATest, FingerprintIsUpperCaseHexPairs) {
  Result<LocalCA> ca = readOrCreateLocalCA(folder(), now);
  ASSERT_TRUE(ca.ok());
  std::string fingerprint = certificateFingerprint(ca.value().cert.get());
  EXPECT_EQ(fingerprint.size(), 95u);
  EXPECT_TRUE(std::regex_match(fingerprint, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}")))
      << fingerprint;
}

TEST_F(LocalCATest, OneFileMissingIsNeverRepaired) {
  for (bool removeKey : {true, false}) {
    SCOPED_TRACE(removeKey ? "key removed" : "certificate removed");
    fs::remove_all(folder());
    ASSERT_TRUE(readOrCreateLocalCA(folder(), now).ok());
    fs::path removed = removeKey ? keyFile() : certFile();
    fs::path kept = removeKey ? certFile() : keyFile();
    std::string keptBytes = read(kept);
    fs::remove(removed);
    Result<LocalCA> again = readOrCreateLocalCA(folder(), now);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message(), kIncomplete);
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_EQ(read(kept), keptBytes);
  }
}

TEST_F(LocalCATest, DamagedOrForeignAuthoritiesAreRefused) {
  TestCertShape caShape;
  caShape.ca = true;
  TestCert good = makeTestCert(caShape);
  TestCert other = makeTestCert(caShape);
  TestCertShape expiredShape = caShape;
  expiredShape.notBefore = now - hours(24 * 400);
  expiredShape.notAfter = now - hours(1);
  TestCertShape leafShape;
  TestCertShape rsaShape = caShape;
  rsaShape.rsa = true;
  TestCert issuedByOther = makeTestCert(caShape, &other);
  TestCert expired = makeTestCert(expiredShape);
  TestCert notCA = makeTestCert(leafShape);
  TestCert rsa = makeTestCert(rsaShape);
  std::string goodKey = good.keyPEM();

  struct Case {
    const char* what;
    std::string cert, key, error;
  };
  std::vector<Case> cases = {
      {"certificate file holds a key block", goodKey, goodKey, kDamaged},
      {"certificate file of random bytes", std::string("\x8f\x01\xfe garbage", 12), goodKey,
       kDamaged},
      {"key file holds a certificate", good.certPEM(), good.certPEM(), kDamaged},
      {"truncated key", good.certPEM(), goodKey.substr(0, goodKey.size() / 2), kDamaged},
      {"key of another authority", good.certPEM(), other.keyPEM(), kBadKeyOrExpired},
      {"expired", expired.certPEM(), expired.keyPEM(), kBadKeyOrExpired},
      {"not a CA", notCA.certPEM(), notCA.keyPEM(), kNotVerified},
      {"not self-signed", issuedByOther.certPEM(), issuedByOther.keyPEM(), kNotVerified},
      {"RSA key", rsa.certPEM(), rsa.keyPEM(), kNotVerified},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(certFile(), c.cert);
    write(keyFile(), c.key);
    Result<LocalCA> ca = readOrCreateLocalCA(folder(), now);
    ASSERT_FALSE(ca.ok());
    EXPECT_EQ(ca.error().message(), c.error);
    // Refused, never replaced.
    EXPECT_EQ(read(certFile()), c.cert);
    EXPECT_EQ(read(keyFile()), c.key);
  }
  install(good);
  EXPECT_TRUE(readOrCreateLocalCA(folder(), now).ok());
}

TEST_F(LocalCATest, FolderThatCannotBeMadeIsReported) {
  write(dir->path() / "blocked", "a file where the folder should go");
  Result<LocalCA> ca = readOrCreateLocalCA(dir->path() / "blocked" / "mobile_tls", now);
  ASSERT_FALSE(ca.ok());
  EXPECT_FALSE(ca.error().message().empty());
}

}  // namespace
