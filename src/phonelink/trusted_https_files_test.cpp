/*
 * Tests readBoundedRegularFile and loadTrustedLANMaterial in a temporary data folder. The fixture
 * makes a CA root and a leaf for kHost signed by it, and puts only that root in a store.
 * writeValidMaterial writes a full valid set, and each refusal case rewrites that set and then
 * spoils one part, so only that part's error is checked. Cases that need symbolic links are
 * skipped where none can be made.
 */
#include "phonelink/trusted_https_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "phonelink/test_certificates.h"
#include "platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kHost = "phone.example.com";
constexpr const char* kWrongKind = "証明書ファイルの種類またはサイズが不正です: ";

class TrustedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<TempDir>> made = TempDir::create("kestova-trusted-");
    ASSERT_TRUE(made.ok());
    dir = std::move(made).value();
    fs::create_directories(folder());
    TestCertShape rootShape;
    rootShape.ca = true;
    root = makeTestCert(rootShape);
    TestCertShape leafShape;
    leafShape.subjectAltName = std::string("DNS:") + kHost;
    leaf = makeTestCert(leafShape, &root);
    // The store holds only the test root, so any chain not issued by it fails verification.
    roots.reset(X509_STORE_new());
    X509_STORE_add_cert(roots.get(), root.cert.get());
  }
  fs::path folder() const { return dir->path() / "trusted_https"; }
  void write(const std::string& name, const std::string& content) {
    // Removing first replaces a symbolic link left by an earlier case, such as privkey.pem,
    // instead of writing through it to its target.
    fs::remove(folder() / name);
    std::ofstream(folder() / name, std::ios::binary) << content;
  }
  // A complete, valid set of the three files.
  void writeValidMaterial() {
    write("settings.json", std::string(R"({"hostname":")") + kHost + R"("})");
    write("fullchain.pem", leaf.certPEM());
    write("privkey.pem", leaf.keyPEM());
  }
  // Whether a symbolic link can be made here (Wine, for one, makes none).
  bool linksWork() {
    // The error-code overload reports failure instead of throwing, and the probe is removed either
    // way.
    std::error_code ec;
    fs::create_symlink(folder() / "settings.json", folder() / "probe-link", ec);
    fs::remove(folder() / "probe-link");
    return !ec;
  }
  // "" on success, otherwise the loader's message.
  std::string loadError() {
    Result<TrustedLANMaterial> loaded = loadTrustedLANMaterial(dir->path(), roots.get());
    return loaded.ok() ? "" : loaded.error().message();
  }

  std::unique_ptr<TempDir> dir;
  TestCert root, leaf;
  RootStorePtr roots;
};

TEST_F(TrustedFilesTest, ReadsOnlyBoundedRegularFiles) {
  fs::path file = folder() / "f";
  // "12345" is five bytes: a limit of 5 accepts it and a limit of 4 refuses it.
  std::ofstream(file) << "12345";
  Result<std::string> read = readBoundedRegularFile(file, 5);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), "12345");
  // The message names only the file name, not the full path.
  EXPECT_EQ(readBoundedRegularFile(file, 4).error().message(), std::string(kWrongKind) + "f");

  // An empty file, a directory and a link all get the same kind-or-size message. The link is
  // refused although its target is a 5-byte regular file within the 100-byte limit.
  std::ofstream(folder() / "empty");
  fs::create_directory(folder() / "folder");
  std::vector<std::string> names = {"empty", "folder"};
  if (linksWork()) {
    fs::create_symlink(file, folder() / "link");
    names.push_back("link");
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Result<std::string> refused = readBoundedRegularFile(folder() / name, 100);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), kWrongKind + name);
  }
  // A missing file fails at the lstat step; only the presence of its name in the message is
  // checked.
  Result<std::string> missing = readBoundedRegularFile(folder() / "missing", 100);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("missing"), std::string::npos);
}

TEST_F(TrustedFilesTest, LoadsValidMaterial) {
  writeValidMaterial();
  Result<TrustedLANMaterial> loaded = loadTrustedLANMaterial(dir->path(), roots.get());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded.value().hostname, kHost);
  // X509_cmp gives 0 when the loaded leaf is the same certificate as the one written.
  EXPECT_EQ(X509_cmp(loaded.value().identity.leaf.get(), leaf.cert.get()), 0);
}

TEST_F(TrustedFilesTest, FileAndHostNameRefusals) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::string errorStart;
  };
  const std::string badHost = "HTTPS接続のホスト名が無効です";
  auto settings = [this](const std::string& body) {
    return [this, body] { write("settings.json", body); };
  };
  // Wraps a name into a settings.json body, so host-name cases differ only in that name.
  auto host = [&](const std::string& name) {
    return settings(R"({"hostname":")" + name + R"("})");
  };
  // "settings too long" uses 4097 bytes, one over the 4096 limit. A chain with 70,000 newlines is
  // over 65536. "key missing" expects a bare "lstat " because the key is examined before it is
  // read. The "another certificate" key comes from a fresh, unrelated test certificate, so it
  // matches neither the leaf nor the chain.
  std::vector<Case> cases = {
      {"settings missing", [this] { fs::remove(folder() / "settings.json"); },
       "HTTPS設定を読み込めません: lstat "},
      {"settings too long", settings(std::string(4097, ' ')),
       std::string("HTTPS設定を読み込めません: ") + kWrongKind + "settings.json"},
      {"settings not JSON", settings("{hostname"), "json: "},
      {"hostname not text", settings(R"({"hostname":7})"), "json: "},
      {"hostname absent", settings(R"({"host":"phone.example.com"})"), badHost},
      {"capital letter", host("Phone.example.com"), badHost},
      {"port", host("phone.example.com:62106"), badHost},
      {"trailing dot", host("phone.example.com."), badHost},
      {"two labels", host("example.com"), badHost},
      {"last label local", host("phone.office.local"), badHost},
      {"last label test", host("phone.office.test"), badHost},
      {"chain of 70,000 bytes",
       [this] { write("fullchain.pem", leaf.certPEM() + std::string(70000, '\n')); },
       std::string("証明書チェーンを読み込めません: ") + kWrongKind + "fullchain.pem"},
      {"chain empty", [this] { write("fullchain.pem", ""); },
       std::string("証明書チェーンを読み込めません: ") + kWrongKind + "fullchain.pem"},
      {"key missing", [this] { fs::remove(folder() / "privkey.pem"); }, "lstat "},
      {"key as a link to a valid key",
       [this] {
         // real.pem holds the valid key, so the only fault is that privkey.pem is a link.
         std::ofstream(folder() / "real.pem") << leaf.keyPEM();
         fs::remove(folder() / "privkey.pem");
         fs::create_symlink(folder() / "real.pem", folder() / "privkey.pem");
       },
       std::string("秘密鍵を読み込めません: ") + kWrongKind + "privkey.pem"},
      {"key of another certificate",
       [this] { write("privkey.pem", makeTestCert(TestCertShape{}).keyPEM()); },
       "証明書と秘密鍵が一致しません: "},
      {"self-signed leaf",
       [this] {
         // Made without the test root as issuer, so name and key match but the chain does not
         // reach the store's only root.
         TestCertShape shape;
         shape.subjectAltName = std::string("DNS:") + kHost;
         TestCert self = makeTestCert(shape);
         write("fullchain.pem", self.certPEM());
         write("privkey.pem", self.keyPEM());
       },
       "端末が信頼できるHTTPS証明書ではありません（期限・ホスト名・認証局を確認）: "},
  };
  const bool links = linksWork();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases that need links are recognised by "link" in their description.
    if (!links && std::string(c.what).find("link") != std::string::npos) continue;
    // Each case starts again from valid material, so no spoil carries over to the next case.
    writeValidMaterial();
    c.spoil();
    std::string error = loadError();
    // rfind from position 0 returns 0 only when the error starts with errorStart.
    EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << error;
  }
}

}  // namespace
