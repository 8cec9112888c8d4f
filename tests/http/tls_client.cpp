/*
 * Provides test helpers that run inside a chosen network namespace. tlsExchangeFrom connects
 * through connectFrom, completes a TLS handshake with a client that trusts only one given root,
 * checks the peer as an IP or host name, and offers one ALPN protocol. After a successful
 * handshake it sends the request and reads until the stream ends. It reports the handshake,
 * version, chosen protocol and answer, or a failure text. shellIn writes a script to a temporary
 * file, runs it in the namespace under a 30 s limit, and returns its combined output.
 */
#include "tls_client.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace testing_app {

namespace {

// Parses the first certificate in the PEM and installs a new store holding only it.
// SSL_CTX_set_cert_store takes over the store, and X509_STORE_add_cert keeps its own reference, so
// root is freed here. If no certificate parses, false is returned and the context is left
// unchanged.
bool trustOnly(SSL_CTX* ctx, const std::string& rootPEM) {
  BIO* bio = BIO_new_mem_buf(rootPEM.data(), int(rootPEM.size()));
  X509* root = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!root) return false;
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, root);
  X509_free(root);
  SSL_CTX_set_cert_store(ctx, store);
  return true;
}

// Returns the text of the oldest queued OpenSSL error, cut to fit 256 bytes, then clears the queue
// so no old error carries over to a later exchange.
std::string lastError() {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  ERR_clear_error();
  return text;
}

}  // namespace

TLSExchange tlsExchangeFrom(const std::string& netns, const std::string& source,
                            const std::string& host, int port, const TLSOffer& offer,
                            const std::string& request) {
  TLSExchange out;
  int fd = connectFrom(netns, source, host, port);
  if (fd < 0) {
    out.failure = "connect failed";
    return out;
  }
  // The 10 s receive time-out ends the read loop if the server keeps the connection open.
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // A maxVersion of 0 leaves OpenSSL's default upper limit in place.
  if (offer.maxVersion) SSL_CTX_set_max_proto_version(ctx, offer.maxVersion);
  // SSL_VERIFY_PEER makes the handshake fail unless the chain reaches the single trusted root.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  trustOnly(ctx, offer.rootPEM);
  SSL* ssl = SSL_new(ctx);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // X509_VERIFY_PARAM_set1_ip_asc succeeds only for an IP literal. Any other name is checked as a
  // host name and also sent as SNI, so IP targets send no SNI.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, offer.verifyName.c_str()) != 1) {
    X509_VERIFY_PARAM_set1_host(param, offer.verifyName.c_str(), 0);
    SSL_set_tlsext_host_name(ssl, offer.verifyName.c_str());
  }
  // ALPN's wire form prefixes the name with its length, so h2 becomes the byte 2 followed by h2.
  // Only one protocol is offered.
  std::string wire = std::string(1, char(offer.alpn.size())) + offer.alpn;
  SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char*>(wire.data()),
                      unsigned(wire.size()));
  SSL_set_fd(ssl, fd);
  if (SSL_connect(ssl) == 1) {
    out.handshake = true;
    out.version = SSL_get_version(ssl);
    const unsigned char* chosen = nullptr;
    unsigned length = 0;
    SSL_get0_alpn_selected(ssl, &chosen, &length);
    out.protocol.assign(reinterpret_cast<const char*>(chosen), length);
    // The request is written in one call, and reads append until SSL_read returns 0 or less: on
    // close, on error, or on the receive time-out.
    SSL_write(ssl, request.data(), int(request.size()));
    char buf[4096];
    int n;
    while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) out.answer.append(buf, size_t(n));
  } else {
    // A certificate check failure is reported with its verify text; any other handshake failure
    // uses the OpenSSL error queue.
    long verify = SSL_get_verify_result(ssl);
    out.failure = verify != X509_V_OK ? X509_verify_cert_error_string(verify) : lastError();
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
  return out;
}

std::string shellIn(const std::string& netns, const std::string& script) {
  // mkstemp creates a unique file, which is closed and then rewritten through ofstream.
  char path[] = "/tmp/kestova-shell-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  ::close(fd);
  std::ofstream(path) << script;
  // stderr is merged into stdout, and timeout ends the script after 30 s. If popen fails, the
  // result is empty; if mkstemp fails, the fixed text is returned instead.
  std::string command = "ip netns exec " + netns + " timeout 30 sh " + path + " 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  ::unlink(path);
  return out;
}

}  // namespace testing_app
