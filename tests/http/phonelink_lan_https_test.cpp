// Mode "lan": HTTPS on the PC's LAN address with a certificate from the local
// authority, which is created once, reused, and refused (never replaced) when
// damaged; the authority's certificate is what the phone downloads and trusts.
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include "phonelink/local_ca.h"
#include "phonelink/test_certificates.h"
#include "phonelink_fixture.h"
#include "tls_client.h"

namespace testing_app {
namespace {

// The port the HTTPS listener of mode "lan" must take. kLANURL pairs it with the PC's LAN address,
// and openSSLClient and the Host header below repeat both literally, so a change here has to reach
// them too.
constexpr int kLANPort = 62102;
const std::string kLANURL = "https://192.168.77.1:62102";

class LANHTTPS : public PhoneLink {
 protected:
  // All three paths sit under the program's data directory. The damaged-authority test writes
  // files here directly, so these names must match what the program reads.
  fs::path tlsDir() const { return home.dataDir() / "mobile_tls"; }
  fs::path caFile() const { return tlsDir() / "Velmora_Kestova_Local_CA.crt"; }
  fs::path keyFile() const { return tlsDir() / "mobile_ca_private.key"; }

  Reply startHTTPS() { return startMode("/api/mobile/start"); }

  // A failed start still records a test failure, but this returns an empty object so the caller's
  // field checks fail as plain mismatches instead of parsing an error body as the state.
  json startedHTTPS() {
    Reply started = startHTTPS();
    EXPECT_EQ(started.status, 200) << started.body;
    return started.status == 200 ? started.json() : json::object();
  }

  // The phone, trusting the authority it downloaded.
  Phone httpsPhone(const std::string& rootPEM) {
    // Copies the fixture's LAN phone and points it at the TLS port with the given PEM as its only
    // root, as a phone would after installing the downloaded certificate.
    Phone p{lan.phone};
    p.port = kLANPort;
    p.rootPEM = rootPEM;
    return p;
  }

  std::string openSSLClient(const std::string& options) {
    // The certificate is first copied out of the data directory, so s_client verifies against
    // exactly the bytes the program wrote. -verify_return_error turns a verify failure into a
    // failed handshake, and stdin from /dev/null lets s_client end after the handshake instead of
    // waiting for input.
    fs::path ca = home.root / "downloaded-ca.crt";
    std::ofstream(ca) << readFile(caFile());
    return shellIn(lan.phone, "openssl s_client -connect 192.168.77.1:62102 -CAfile " +
                                  ca.string() + " -verify_return_error " + options + " </dev/null");
  }

  bool portOpen() {
    // A connection from the phone's namespace shows whether anything listens; the descriptor is
    // closed at once so no test leaks it.
    int fd = connectFrom(lan.phone, kPhoneAddress, kPCAddress, kLANPort);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }

  static std::string sha256Fingerprint(const std::string& pem) {
    // Falls back to an empty string when the text holds no PEM block or the DER does not parse.
    std::optional<PEMBlock> block = firstPEMBlock(pem);
    Result<X509Ptr> cert = parseCertificateDER(block ? block->der : "");
    return cert.ok() ? certificateFingerprint(cert.value().get()) : "";
  }
};

TEST_F(LANHTTPS, StartCreatesTheAuthorityAndServesTheLinkOverTLS13) {
  json s = startedHTTPS();
  EXPECT_EQ(s["enabled"], true);
  EXPECT_EQ(s["connection_mode"], "lan");
  EXPECT_EQ(s["transport"], "https");
  EXPECT_EQ(s["url"], kLANURL + "/mobile");
  EXPECT_EQ(s["ca_ready"], true);
  // Idle: no code or QR until the operator asks for a code.
  EXPECT_EQ(s["code_active"], false);
  EXPECT_EQ(s["qr_active"], false);

  std::string certBytes = readFile(caFile());
  EXPECT_EQ(s["ca_fingerprint"], sha256Fingerprint(certBytes));
  // 95 characters is 32 bytes written as two hex digits each, plus 31 separators between them.
  EXPECT_EQ(s["ca_fingerprint"].get<std::string>().size(), 95u);
  if (!underWine()) {
    // st_mode & 07777 keeps setuid, setgid and sticky along with the permission bits, so any of
    // those being set also fails the comparisons below. The whole check is skipped under Wine.
    auto mode = [](const fs::path& p) {
      struct stat st {};
      ::stat(p.c_str(), &st);
      return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(tlsDir()), 0700u);
    EXPECT_EQ(mode(caFile()), 0644u);
    EXPECT_EQ(mode(keyFile()), 0600u);
  }

  // The download route must return the certificate byte for byte, as an uncached attachment, and
  // the "PRIVATE KEY" search makes sure no key material is in it.
  Reply ca = app->get("/api/mobile/ca");
  ASSERT_EQ(ca.status, 200) << ca.body;
  EXPECT_EQ(ca.body, certBytes);
  EXPECT_EQ(ca.header("Content-Type"), "application/x-x509-ca-cert");
  EXPECT_EQ(ca.header("Content-Disposition"),
            "attachment; filename=\"Velmora_Kestova_Local_CA.crt\"");
  EXPECT_EQ(ca.header("Cache-Control"), "no-store");
  EXPECT_EQ(ca.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(ca.body.find("PRIVATE KEY"), std::string::npos);
  // Only GET serves the certificate; a POST gets 405.
  EXPECT_EQ(app->post("/api/mobile/ca", "").status, 405);

  // The phone trusts the downloaded authority; TLS 1.3 with http/1.1 only.
  std::string tls13 = openSSLClient("-tls1_3 -alpn h2,http/1.1");
  EXPECT_NE(tls13.find("Verify return code: 0 (ok)"), std::string::npos) << tls13;
  EXPECT_NE(tls13.find("TLSv1.3"), std::string::npos) << tls13;
  EXPECT_NE(tls13.find("ALPN protocol: http/1.1"), std::string::npos) << tls13;
  // A client limited to TLS 1.2 must be refused at the handshake, so s_client reports a
  // protocol-version alert and no negotiated cipher.
  std::string tls12 = openSSLClient("-tls1_2");
  EXPECT_NE(tls12.find("alert protocol version"), std::string::npos) << tls12;
  EXPECT_NE(tls12.find("Cipher is (NONE)"), std::string::npos) << tls12;
  // A client offering only h2 in ALPN must not get h2 back.
  TLSOffer h2Only{certBytes, kPCAddress, 0, "h2"};
  TLSExchange h2 = tlsExchangeFrom(lan.phone, kPhoneAddress, kPCAddress, kLANPort, h2Only,
                                   "GET /mobile HTTP/1.1\r\nHost: 192.168.77.1:62102\r\n\r\n");
  EXPECT_NE(h2.protocol, "h2");

  // The whole link over TLS: code, approval, token, lead.
  Phone secure = httpsPhone(certBytes);
  // Pairing, the report and the lead read use the same helpers as the plain-HTTP tests; only the
  // phone's port and trusted root differ.
  EXPECT_EQ(secure.get("/mobile").status, 200);
  addLead(7, "株式会社テスト", "03-1234-5678");
  std::string token = pair(secure);
  ASSERT_FALSE(token.empty());
  int watch = openWatch("main", kTabA);
  ASSERT_GE(watch, 0);
  ASSERT_EQ(report("main", kTabA, "7").status, 200);
  // The lead is read while the watch stream is still open, so the main tab stays registered when
  // the phone asks for lead 7.
  Reply shown = current(token, secure);
  ::close(watch);
  ASSERT_EQ(shown.status, 200) << shown.body;
  EXPECT_EQ(shown.json()["lead"]["id"], "7");

  // Plain HTTP on the TLS port gets no answer.
  Phone plain{lan.phone};
  plain.port = kLANPort;
  // Only the status is checked: any result other than 200, including no answer at all, passes.
  EXPECT_NE(plain.get("/mobile").status, 200);
}

TEST_F(LANHTTPS, TheAuthorityIsReusedAcrossStopsAndRestarts) {
  // The key's bytes are kept as well as the fingerprint, because a regenerated key behind the same
  // certificate would not show in the fingerprint.
  std::string fingerprint = startedHTTPS()["ca_fingerprint"];
  std::string keyBytes = readFile(keyFile());
  app->post("/api/mobile/stop", "");
  EXPECT_EQ(startedHTTPS()["ca_fingerprint"], fingerprint);
  // Resetting and starting the app again is a full program restart, so reuse here can only come
  // from the files on disk.
  app.reset();
  startApp();
  EXPECT_EQ(startedHTTPS()["ca_fingerprint"], fingerprint);
  EXPECT_EQ(readFile(keyFile()), keyBytes);
}

TEST_F(LANHTTPS, ADamagedAuthorityIsRefusedAndTheLinkStaysOff) {
  // Both good and other are CAs, so the key-mismatch case differs from the good pair only in its
  // key.
  TestCertShape caShape;
  caShape.ca = true;
  TestCert good = makeTestCert(caShape), other = makeTestCert(caShape);
  TestCertShape expiredShape = caShape;
  // Valid from 400 days ago until an hour ago: the certificate is an expired CA but otherwise well
  // formed.
  expiredShape.notBefore = std::chrono::system_clock::now() - std::chrono::hours(24 * 400);
  expiredShape.notAfter = std::chrono::system_clock::now() - std::chrono::hours(1);
  TestCert expired = makeTestCert(expiredShape);
  // The default shape leaves the CA flag at its default; the "not a CA" case relies on that.
  TestCert leaf = makeTestCert(TestCertShape{});
  std::string key = good.keyPEM();
  struct Case {
    const char* what;
    std::string cert, key, error;
  };
  // Each case pairs a certificate and key with the exact refusal text. The truncated key loses its
  // last 40 characters, which takes the PEM end line and part of the base64. An empty key means no
  // key file at all.
  std::vector<Case> cases = {
      {"truncated key", good.certPEM(), key.substr(0, key.size() - 40),
       "スマホ用証明書が破損しています"},
      {"key of another certificate", good.certPEM(), other.keyPEM(),
       "ローカル認証局の鍵が不正、または有効期限切れです"},
      {"expired", expired.certPEM(), expired.keyPEM(),
       "ローカル認証局の鍵が不正、または有効期限切れです"},
      {"not a CA", leaf.certPEM(), leaf.keyPEM(), "ローカル認証局の検証に失敗しました"},
      {"key file removed", good.certPEM(), "",
       "スマホ用証明書が不完全です。手動で確認してください（自動再作成は行いません）"},
  };
  fs::create_directories(tlsDir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(caFile()) << c.cert;
    // The key file is removed on every round so a key from the previous case never carries over.
    fs::remove(keyFile());
    if (!c.key.empty()) std::ofstream(keyFile()) << c.key;
    Reply refused = startHTTPS();
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(errorOf(refused), c.error);
    json s = state();
    EXPECT_EQ(s["enabled"], false);
    EXPECT_EQ(s["connection_mode"], "");
    EXPECT_EQ(s["ca_ready"], false);
    // A refused start must leave no listener on the TLS port and the state fully off.
    EXPECT_FALSE(portOpen());
    EXPECT_EQ(readFile(caFile()), c.cert);  // never replaced
  }
}

TEST_F(LANHTTPS, StartRefusalsAndTheCertificateRouteOutsideModeLAN) {
  const std::string kNotOn = "スマホ連携をONにしてから証明書を取得してください";
  EXPECT_EQ(app->post("/api/mobile/start", "").status, 403);  // no consent yet
  EXPECT_FALSE(fs::exists(tlsDir()));
  EXPECT_EQ(errorOf(app->get("/api/mobile/ca")), kNotOn);

  ASSERT_EQ(startLAN().status, 200);
  Reply refused = startHTTPS();
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(errorOf(refused), "別のスマホ連携が起動中です。一度OFFにしてください");
  Reply ca = app->get("/api/mobile/ca");
  EXPECT_EQ(ca.status, 400);
  EXPECT_EQ(errorOf(ca), kNotOn);
  app->post("/api/mobile/stop", "");

  json first = startedHTTPS();
  Reply again = startHTTPS();  // the running mode's button: nothing changes
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.json(), first);
  EXPECT_EQ(errorOf(startLAN()), "別の接続方式が動作中です。一度連携OFFにしてください");
  app->post("/api/mobile/stop", "");

  // Port taken by another program in the PC's namespace.
  int blocker = -1;
  inNetns(lan.pc, [&] {
    blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kLANPort);
    ::inet_pton(AF_INET, kPCAddress, &a.sin_addr);
    ::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(blocker, 1);
  });
  Reply taken = startHTTPS();
  ::close(blocker);
  EXPECT_EQ(taken.status, 400);
  EXPECT_EQ(errorOf(taken).rfind("ポート62102を使えません: ", 0), 0u) << errorOf(taken);

  // A PC without a private LAN address.
  lan.ipInPC("addr flush dev " + lan.pcLink);
  lan.ipInPC("addr add 169.254.7.1/16 dev " + lan.pcLink);
  Reply noLAN = startHTTPS();
  EXPECT_EQ(noLAN.status, 400);
  EXPECT_EQ(errorOf(noLAN), "プライベートLANのIPv4アドレスが見つかりません");
}

}  // namespace
}  // namespace testing_app
