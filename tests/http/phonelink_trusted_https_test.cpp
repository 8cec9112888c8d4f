// Mode "lan_trusted_https": HTTPS on the PC's LAN address under the operator's
// host name and certificate. The test makes its own root and leaf, points
// SSL_CERT_FILE at a bundle holding only that root, and resolves the host name
// through /etc/netns/<pc namespace>/hosts, which `ip netns exec` mounts over
// /etc/hosts for the program (and removes afterwards).
#include "phonelink/test_certificates.h"
#include "phonelink_fixture.h"
#include "tls_client.h"

namespace testing_app {
namespace {

// Every part of the set-up uses this one name: the leaf's subject alternative name, the host name
// in settings.json, the hosts-file line that maps it to kPCAddress, and the Host header and verify
// name a trusted phone sends.
constexpr const char* kHost = "phone.example.com";
constexpr int kTrustedPort = 62106;

// SetUp prepares everything the program will read before it hands over to PhoneLink::SetUp. That
// includes the root and a leaf signed by it, the root-only bundle, the namespace's hosts and
// resolv.conf, and valid material.
class TrustedHTTPS : public PhoneLink {
 protected:
  void SetUp() override {
    // Everything below needs lan.pc for the /etc/netns path, so a missing LAN skips the test.
    // netnsEtc then stays empty, and TearDown removes nothing.
    if (!lan.available()) GTEST_SKIP() << lan.whyNot();
    TestCertShape rootShape;
    rootShape.ca = true;
    rootShape.commonName = "Kestova Test Root";
    root = makeTestCert(rootShape);
    TestCertShape leafShape;
    leafShape.commonName = kHost;
    leafShape.subjectAltName = std::string("DNS:") + kHost;
    // Passing &root makes the root the issuer, so the leaf verifies against the bundle. The
    // self-signed and other-name certificates in the refusal test do not.
    leaf = makeTestCert(leafShape, &root);
    // The bundle holds nothing but this root. A chain from any other issuer therefore fails
    // verification in the program.
    std::ofstream(bundle()) << root.certPEM();
    netnsEtc = fs::path("/etc/netns") / lan.pc;
    fs::create_directories(netnsEtc);
    setHosts(std::string(kPCAddress) + " " + kHost + "\n");
    // A name the hosts file lacks goes to a resolver that is not there.
    std::ofstream(netnsEtc / "resolv.conf")
        << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    writeMaterial(kHost, leaf.certPEM(), leaf.keyPEM());
    PhoneLink::SetUp();
  }
  void TearDown() override {
    std::error_code ignored;
    // Errors are ignored so that a directory already gone, or never made, does not fail the
    // tear-down.
    if (!netnsEtc.empty()) fs::remove_all(netnsEtc, ignored);
  }

  // This replaces the base fixture's environment with the two certificate variables. SSL_CERT_DIR
  // points under the temporary home rather than at the system's directory.
  std::map<std::string, std::string> programEnvironment() override {
    return {{"SSL_CERT_FILE", bundle().string()},
            {"SSL_CERT_DIR", (home.root / "no-certs").string()}};
  }

  fs::path bundle() const { return home.root / "roots.pem"; }
  fs::path material() const { return home.dataDir() / "trusted_https"; }

  // Rewritten in place: the mount over /etc/hosts follows the file, not its name.
  void setHosts(const std::string& lines) {
    std::ofstream(netnsEtc / "hosts", std::ios::trunc) << "127.0.0.1 localhost\n" << lines;
  }

  // Old files are removed first, then all three are rewritten. This is called before each refusal
  // case so that every case starts from the valid material and spoils only one thing.
  void writeMaterial(const std::string& host, const std::string& chain, const std::string& key) {
    fs::create_directories(material());
    // Removed first: a test may have left a link in a file's place.
    for (const char* name : {"settings.json", "fullchain.pem", "privkey.pem"}) {
      fs::remove(material() / name);
    }
    std::ofstream(material() / "settings.json") << R"({"hostname":")" << host << R"("})";
    std::ofstream(material() / "fullchain.pem") << chain;
    std::ofstream(material() / "privkey.pem") << key;
  }

  Reply startTrusted() { return startMode("/api/mobile/start-trusted-https"); }

  // The phone connects to the trusted port, sends name:port as Host, and checks the server's
  // certificate against the test root for kHost.
  Phone trustedPhone(const std::string& source = kPhoneAddress) {
    Phone p{lan.phone, source};
    p.port = kTrustedPort;
    p.host = std::string(kHost) + ":" + std::to_string(kTrustedPort);
    p.rootPEM = root.certPEM();
    p.verifyName = kHost;
    return p;
  }

  // A bare TCP connect from the phone's namespace, with no TLS. The refusal test uses it to prove
  // that a refused start leaves no listener behind.
  bool portOpen() {
    int fd = connectFrom(lan.phone, kPhoneAddress, kPCAddress, kTrustedPort);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }

  TestCert root, leaf;
  fs::path netnsEtc;
};

TEST_F(TrustedHTTPS, StartsUnderTheOperatorsNameAndPairsAtOnce) {
  Reply started = startTrusted();
  ASSERT_EQ(started.status, 200) << started.body;
  json s = started.json();
  EXPECT_EQ(s["connection_mode"], "lan_trusted_https");
  EXPECT_EQ(s["transport"], "https");
  EXPECT_EQ(s["url"], "https://phone.example.com:62106/mobile");
  EXPECT_EQ(s["qr_active"], true);
  EXPECT_EQ(s["code_active"], true);
  // This mode uses the operator's certificate, so no CA of the program's own is ready. The
  // /api/mobile/ca route refuses while the state says this.
  EXPECT_EQ(s["ca_ready"], false);
  EXPECT_EQ(s["ca_fingerprint"], "");
  EXPECT_EQ(errorOf(app->get("/api/mobile/ca")),
            "スマホ連携をONにしてから証明書を取得してください");

  // The phone verifies the operator's certificate for the name over TLS 1.3.
  TLSOffer offer{root.certPEM(), kHost};
  // The raw exchange shows what the handshake negotiated, namely the protocol version and ALPN,
  // and not just the HTTP reply.
  TLSExchange page = tlsExchangeFrom(
      lan.phone, kPhoneAddress, kPCAddress, kTrustedPort, offer,
      "GET /mobile HTTP/1.1\r\nHost: phone.example.com:62106\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(page.handshake) << page.failure;
  EXPECT_EQ(page.version, "TLSv1.3");
  EXPECT_EQ(page.protocol, "http/1.1");
  EXPECT_EQ(parseRawReply(page.answer).status, 200);

  // The QR link pairs straight away.
  std::string qr = s["qr_url"];
  // The pairing secret follows the "#pair=" marker, whose six characters are skipped.
  std::string secret = qr.substr(qr.find("#pair=") + 6);
  Phone phoneOverTLS = trustedPhone();
  Reply asked = phoneOverTLS.post("/phone/request", json{{"pair", secret}}.dump(),
                                  {{"Origin", "https://phone.example.com:62106"}});
  ASSERT_EQ(asked.status, 200) << asked.body;

  // The guard wants the configured name and a peer inside the LAN.
  Phone byAddress = trustedPhone();
  byAddress.host = "192.168.77.1:62106";
  Reply wrongHost = byAddress.get("/mobile");
  EXPECT_EQ(wrongHost.status, 403);
  EXPECT_EQ(trimmedBody(wrongHost), "Host");
  Reply outside = trustedPhone(kOutsideAddress).get("/mobile");
  EXPECT_EQ(outside.status, 403);
  EXPECT_EQ(trimmedBody(outside), "same LAN / HTTPS required");

  // Starting the same mode again succeeds, but LAN mode is refused while it runs. After a stop the
  // refusal goes the other way, since trusted HTTPS cannot start while LAN mode is active.
  Reply again = app->post("/api/mobile/start-trusted-https", "");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(errorOf(startLAN()), "別の接続方式が動作中です。一度連携OFFにしてください");
  app->post("/api/mobile/stop", "");
  ASSERT_EQ(startLAN().status, 200);
  EXPECT_EQ(errorOf(startTrusted()), "別のスマホ接続が有効です。連携OFF後に切り替えてください");
}

TEST_F(TrustedHTTPS, RefusalsLeaveTheLinkOff) {
  TestCertShape selfShape;
  selfShape.subjectAltName = std::string("DNS:") + kHost;
  TestCert selfSigned = makeTestCert(selfShape);
  TestCertShape otherShape;
  otherShape.subjectAltName = "DNS:other.example.com";
  TestCert otherName = makeTestCert(otherShape, &root);
  const std::string kUntrusted =
      "端末が信頼できるHTTPS証明書ではありません（期限・ホスト名・認証局を確認）: ";
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::string errorStart;
  };
  // Each case breaks one input: the settings, the host name's case, the chain's size, the key
  // file's type, the key pair, trust, the certificate's name, or resolution.
  std::vector<Case> cases = {
      {"settings missing", [&] { fs::remove(material() / "settings.json"); },
       "HTTPS設定を読み込めません: "},
      {"host name with a capital",
       [&] { writeMaterial("Phone.example.com", leaf.certPEM(), leaf.keyPEM()); },
       "HTTPS接続のホスト名が無効です"},
      {"chain too long",
       [&] { writeMaterial(kHost, leaf.certPEM() + std::string(70000, '\n'), leaf.keyPEM()); },
       "証明書チェーンを読み込めません: 証明書ファイルの種類またはサイズが不正です: fullchain.pem"},
      {"key as a link",
       [&] {
         std::ofstream(home.root / "key.pem") << leaf.keyPEM();
         fs::remove(material() / "privkey.pem");
         fs::create_symlink(home.root / "key.pem", material() / "privkey.pem");
       },
       "秘密鍵を読み込めません: 証明書ファイルの種類またはサイズが不正です: privkey.pem"},
      {"key of another certificate",
       [&] { writeMaterial(kHost, leaf.certPEM(), selfSigned.keyPEM()); },
       "証明書と秘密鍵が一致しません: "},
      {"self-signed", [&] { writeMaterial(kHost, selfSigned.certPEM(), selfSigned.keyPEM()); },
       kUntrusted},
      {"issued for another name",
       [&] { writeMaterial(kHost, otherName.certPEM(), otherName.keyPEM()); }, kUntrusted},
      {"name also resolves to an IPv6 address",
       [&] { setHosts(std::string(kPCAddress) + " " + kHost + "\nfd00::5 " + kHost + "\n"); },
       "HTTPSドメインの接続先がこのPCのLANアドレスと一致しません: fd00::5"},
      {"name resolves to another LAN address",
       [&] { setHosts(std::string("192.168.77.9 ") + kHost + "\n"); },
       "HTTPSドメインの接続先がこのPCのLANアドレスと一致しません: 192.168.77.9"},
      {"name does not resolve", [&] { setHosts(""); },
       "HTTPSドメインの名前解決に失敗しました。LANのDNSを確認してください"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Wine shows the program a Linux symbolic link as the file it points to.
    if (underWine() && std::string(c.what) == "key as a link") continue;
    writeMaterial(kHost, leaf.certPEM(), leaf.keyPEM());
    setHosts(std::string(kPCAddress) + " " + kHost + "\n");
    c.spoil();
    Reply refused = startTrusted();
    EXPECT_EQ(refused.status, 400);
    // rfind(prefix, 0) == 0 checks only the start of the message. Several expected messages end
    // with ": ", and the detail that follows is left unchecked.
    EXPECT_EQ(errorOf(refused).rfind(c.errorStart, 0), 0u) << errorOf(refused);
    // No refusal may echo the key file's contents in its message.
    EXPECT_EQ(errorOf(refused).find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(state()["enabled"], false);
    EXPECT_FALSE(portOpen());
  }
}

TEST_F(TrustedHTTPS, CertificateProblemsComeBeforeTheLANAndTheLANBeforeDNS) {
  // Flushing the PC link and adding only a 169.254.x.x address leaves the PC with no private LAN
  // address. With the hosts file emptied, the name does not resolve either, so all three problems
  // are present at once.
  lan.ipInPC("addr flush dev " + lan.pcLink);
  lan.ipInPC("addr add 169.254.7.1/16 dev " + lan.pcLink);
  setHosts("");
  writeMaterial(kHost, leaf.certPEM(), makeTestCert(TestCertShape{}).keyPEM());
  EXPECT_EQ(errorOf(startTrusted()).rfind("証明書と秘密鍵が一致しません: ", 0), 0u);
  // With the key fixed, the LAN error is reported rather than the DNS one. This confirms the
  // checking order: certificate, then LAN, then DNS.
  writeMaterial(kHost, leaf.certPEM(), leaf.keyPEM());
  EXPECT_EQ(errorOf(startTrusted()), "PCのプライベートLANが確認できません");
}

}  // namespace
}  // namespace testing_app
