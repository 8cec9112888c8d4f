/*
 * Builds and tears down a two-namespace test LAN by running `ip` commands, and gives the tests raw
 * TCP and HTTP clients that live inside those namespaces. TestLAN's constructor first sweeps away
 * namespaces and veth links whose owning pid is dead, then names its own after getpid() and builds
 * the pair. remove() undoes the build and ignores each failure. connectFrom opens a bound,
 * connected socket inside a namespace, rawExchangeFrom sends a request over it and collects the
 * answer, and parseRawReply turns that text into a Reply. Phone::send composes an HTTP/1.1 request
 * and routes it through either the plain or the TLS exchange.
 */
#include "netns.h"

#include "tls_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace testing_app {

namespace {

constexpr const char* kPrefix = "kpl";

// Runs a command line in the machine's namespace; answers its exit status.
int run(const std::string& command) {
  // Output is discarded so the test log stays quiet. A shell that did not exit normally, such as
  // one killed by a signal, yields -1, which callers treat as failure like any non-zero status.
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void mustRun(const std::string& command) {
  if (run(command) != 0) throw std::runtime_error("failed: " + command);
}

// Signal 0 only probes: success, or EPERM for a process of another user, means the pid exists.
// Non-positive pids are excluded because kill treats them as process groups.
bool processAlive(pid_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Namespaces and links of earlier runs whose process is gone (killed before
// its clean-up ran): "kpl-<pid>-pc", "kpl-<pid>-ph" and "kv<pid>a".
void removeLeftovers() {
  std::error_code ec;
  // With the error_code overload, a missing directory gives an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator("/var/run/netns", ec)) {
    std::string name = entry.path().filename();
    // Only "kpl-" followed by a digit qualifies; atoi then reads the pid up to the next dash, so
    // "kpl-1234-pc" gives 1234.
    if (name.rfind(std::string(kPrefix) + "-", 0) != 0 || !std::isdigit(name[4])) continue;
    if (!processAlive(std::atoi(name.c_str() + 4))) run("ip netns del " + name);
  }
  for (const auto& entry : fs::directory_iterator("/sys/class/net", ec)) {
    std::string name = entry.path().filename();
    // The name must be "kv", at least one digit, and exactly one final 'a' or 'b'. For "kv1234a"
    // the first non-digit from index 2 is index 6, the last one, and atoi from index 2 yields
    // 1234.
    bool ours = name.size() > 3 && name.rfind("kv", 0) == 0 &&
                name.find_first_not_of("0123456789", 2) == name.size() - 1 &&
                (name.back() == 'a' || name.back() == 'b');
    if (ours && !processAlive(std::atoi(name.c_str() + 2))) run("ip link del " + name);
  }
}

}  // namespace

TestLAN::TestLAN() {
  removeLeftovers();
  // Names carry this process's pid, so parallel test processes do not collide and the sweep above
  // can tell a live owner from a dead one.
  std::string id = std::to_string(getpid());
  pc = std::string(kPrefix) + "-" + id + "-pc";
  phone = std::string(kPrefix) + "-" + id + "-ph";
  pcLink = "kv" + id + "a";
  phoneLink = "kv" + id + "b";
  // Creating the first namespace doubles as the permission probe. On failure the object is left
  // unavailable instead of throwing, and the destructor's remove() commands then simply fail.
  if (run("ip netns add " + pc) != 0) {
    why_ =
        "ip netns is not permitted here (network namespaces need root); the phone-link LAN "
        "tests are skipped";
    return;
  }
  try {
    build();
  } catch (const std::exception& e) {
    // A constructor that throws never gets its destructor run, so the partly built LAN is removed
    // here before rethrowing.
    remove();
    throw;
  }
}

TestLAN::~TestLAN() {
  remove();
}

void TestLAN::build() {
  mustRun("ip netns add " + phone);
  // The veth pair is created in the machine's namespace and each end is then moved into its own
  // namespace; addresses are assigned before the links come up.
  mustRun("ip link add " + pcLink + " type veth peer name " + phoneLink);
  mustRun("ip link set " + pcLink + " netns " + pc);
  mustRun("ip link set " + phoneLink + " netns " + phone);
  std::string inPC = "ip -n " + pc + " ", inPhone = "ip -n " + phone + " ";
  mustRun(inPC + "link set lo up");
  mustRun(inPhone + "link set lo up");
  mustRun(inPC + "addr add " + kPCAddress + "/24 dev " + pcLink);
  mustRun(inPhone + "addr add " + kPhoneAddress + "/24 dev " + phoneLink);
  // Hosts .3 to .9 on the phone's link let tests connect from a second LAN address through
  // connectFrom's source binding.
  for (int host = 3; host <= 9; ++host) {
    mustRun(inPhone + "addr add 192.168.77." + std::to_string(host) + "/24 dev " + phoneLink);
  }
  mustRun(inPhone + "addr add " + kOutsideAddress + "/32 dev " + phoneLink);
  mustRun(inPC + "link set " + pcLink + " up");
  mustRun(inPhone + "link set " + phoneLink + " up");
  mustRun(inPC + "route add " + kOutsideAddress + "/32 dev " + pcLink);
}

void TestLAN::remove() {
  // Removing a namespace removes the veth end inside it, and with it the pair.
  run("ip netns del " + phone);
  run("ip netns del " + pc);
  // Catches a pair that build() created but never moved before failing. In the usual case the pair
  // is already gone and this fails silently.
  run("ip link del " + pcLink);
}

void TestLAN::ipInPC(const std::string& args) {
  mustRun("ip -n " + pc + " " + args);
}

int connectFrom(const std::string& netns, const std::string& source, const std::string& host,
                int port) {
  // The socket is made inside the lambda given to inNetns; a Linux socket stays in the namespace
  // it was created in.
  int fd = -1;
  inNetns(netns, [&] {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    // Binding with port 0 sets only the source address and lets the kernel choose the port. The &&
    // chain stops at the first failure, and the socket is then closed so -1 is the only failure
    // result.
    bool ok = fd >= 0 && ::inet_pton(AF_INET, source.c_str(), &local.sin_addr) == 1 &&
              ::inet_pton(AF_INET, host.c_str(), &remote.sin_addr) == 1 &&
              ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
              ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    if (!ok && fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  });
  return fd;
}

std::string rawExchangeFrom(const std::string& netns, const std::string& source,
                            const std::string& host, int port, const std::string& request,
                            std::chrono::milliseconds timeout) {
  return exchangeOn(connectFrom(netns, source, host, port), request, timeout);
}

Reply parseRawReply(const std::string& raw) {
  Reply reply;
  size_t headEnd = raw.find("\r\n\r\n");
  // Anything not starting with "HTTP/1.1 ", or lacking the blank line after the head, comes back
  // as a default Reply.
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) return reply;
  // Offset 9 is just past "HTTP/1.1 ", so "HTTP/1.1 431 Request Header Fields Too Large" gives
  // 431.
  reply.status = std::atoi(raw.c_str() + 9);
  std::istringstream head(raw.substr(0, headEnd));
  std::string line;
  // Drops the status line. The loop then reads the header lines, each with the trailing CR that
  // getline leaves behind.
  std::getline(head, line);
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Spaces after the colon are skipped; "X-A:" with nothing after it gets an empty value.
    size_t value = line.find_first_not_of(' ', colon + 1);
    reply.headers.emplace(line.substr(0, colon),
                          value == std::string::npos ? "" : line.substr(value));
  }
  // The body is kept exactly as received, with no chunked decoding.
  reply.body = raw.substr(headEnd + 4);
  return reply;
}

Reply rawRequestFrom(const std::string& netns, const std::string& source, const std::string& host,
                     int port, const std::string& request, std::chrono::milliseconds timeout) {
  return parseRawReply(rawExchangeFrom(netns, source, host, port, request, timeout));
}

Reply Phone::send(const std::string& method, const std::string& path, const std::string& body,
                  const Headers& headers) const {
  std::string request = method + " " + path + " HTTP/1.1\r\n";
  if (!headers.count("Host")) {
    std::string address = std::string(kPCAddress) + ":" + std::to_string(port);
    request += "Host: " + (host.empty() ? address : host) + "\r\n";
  }
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // An empty POST still gets "Content-Length: 0".
  if (!body.empty() || method == "POST") {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  // Connection: close makes the server end the connection after its answer, which is where the
  // exchange stops reading.
  request += "Connection: close\r\n\r\n" + body;
  if (rootPEM.empty()) return rawRequestFrom(netns, source, kPCAddress, port, request);
  TLSOffer offer{rootPEM, verifyName};
  return parseRawReply(tlsExchangeFrom(netns, source, kPCAddress, port, offer, request).answer);
}

Reply Phone::get(const std::string& path, const Headers& headers) const {
  return send("GET", path, "", headers);
}

Reply Phone::post(const std::string& path, const std::string& body, Headers headers) const {
  // Only a missing key gets the JSON default. Passing Content-Type with an empty value keeps that
  // key, so an empty header is sent.
  if (!headers.count("Content-Type")) headers.emplace("Content-Type", "application/json");
  return send("POST", path, body, headers);
}

}  // namespace testing_app
