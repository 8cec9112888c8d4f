// Benchmark client of the phone link, run as root beside bench-phonelink.sh: each
// of its threads enters a network namespace of the test LAN before it opens a
// socket, so the phone's requests cross the veth link from the phone's namespace
// and the PC page's requests stay on the PC namespace's loopback.
//
// Usage: phonelink_bench <pc netns> <phone netns> <api port> <api token> <program pid>
//
// It pairs a phone, lets a main tab show lead 1, then prints:
//   - /phone/current round trips from the phone beside /api/config round trips
//     on the PC's loopback, taken in alternating rounds, and their ratio;
//   - the time from a tab's claim (a callback tab's watch opening) to the phone's
//     next answer showing that tab's lead;
//   - the program's resident memory idle, with 300 silent half-open connections
//     on the phone's listener, and after the server closed them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/client.h"

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr const char* kPC = "192.168.77.1";
constexpr int kPhonePort = 62105;
constexpr int kRounds = 5;
constexpr int kPerRound = 400;
constexpr int kClaims = 40;
constexpr int kSilent = 300;

struct Args {
  std::string pcNetns, phoneNetns, token;
  int apiPort = 0;
  pid_t pid = 0;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "phonelink_bench: %s\n", what.c_str());
  std::exit(1);
}

// Moves the calling thread into a network namespace.
void enterNetns(const std::string& name) {
  int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
    fail("cannot enter " + name + ": " + std::strerror(errno));
  ::close(fd);
}

// Runs `fn` on a thread inside `netns` and waits for it.
void inNetns(const std::string& netns, const std::function<void()>& fn) {
  std::thread([&] {
    enterNetns(netns);
    fn();
  }).join();
}

ClientReply send(HttpClient& client, const std::string& method, const std::string& target,
                 HeaderList headers, const std::string& body = "") {
  ClientRequest r;
  r.method = method;
  r.target = target;
  r.headers = std::move(headers);
  r.body = body;
  if (!body.empty()) r.headers.emplace_back("Content-Type", "application/json");
  Result<ClientReply> reply = client.send(r);
  if (!reply.ok()) fail(method + " " + target + ": " + reply.error().message());
  return reply.value();
}

long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The PC page's side: its own client on the PC namespace's loopback.
struct PCPage {
  const Args& args;
  HttpClient client{"127.0.0.1", args.apiPort, std::chrono::seconds(20)};

  json call(const std::string& method, const std::string& target, const std::string& body = "") {
    ClientReply r = send(client, method, target, {{"X-Preview-Token", args.token}}, body);
    if (r.status != 200) fail(target + " answered " + std::to_string(r.status) + ": " + r.body);
    return json::parse(r.body);
  }

  // A tab's watch stream, held open on its own socket until closed.
  int openWatch(const std::string& kind, const std::string& tab, const std::string& lead) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(args.apiPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("watch connect");
    std::string request = "GET /api/mobile/tab-watch?kind=" + kind + "&tab=" + tab +
                          "&lead=" + lead +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(args.apiPort) +
                          "\r\nX-Preview-Token: " + args.token + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return fd;
  }
};

// The phone's side: a kept-alive client from the phone's namespace.
struct PhoneSide {
  HttpClient client{kPC, kPhonePort, std::chrono::seconds(20)};
  std::string session;

  ClientReply call(const std::string& method, const std::string& target, HeaderList headers,
                   const std::string& body = "") {
    return send(client, method, target, std::move(headers), body);
  }
  // The lead the phone shows; nullopt when the PC switched leads between the
  // server's two looks (the phone is told to ask again, as a claim racing the
  // poll may cause). Any other refusal ends the benchmark.
  std::optional<std::string> pollLead() {
    ClientReply r = call("GET", "/phone/current", {{"X-Phone-Session", session}});
    json answer = json::parse(r.body, nullptr, false);
    if (r.status == 403 && answer.is_object() &&
        answer.value("error", "") == "接続または発信先が変更されました。再確認してください") {
      return std::nullopt;
    }
    if (r.status != 200 || !answer.is_object()) {
      fail("/phone/current answered " + std::to_string(r.status) + ": " + r.body);
    }
    json lead = answer["lead"];
    return lead.is_null() ? "" : lead["id"].get<std::string>();
  }
  std::string shownLead() {
    std::optional<std::string> lead = pollLead();
    if (!lead) fail("/phone/current: the lead changed while nothing changed it");
    return *lead;
  }
};

std::string pairPhone(PCPage& pc, PhoneSide& phone, const Args& args) {
  std::string code = pc.call("POST", "/api/mobile/code")["code"];
  std::string id;
  inNetns(args.phoneNetns, [&] {
    ClientReply asked = phone.call("POST", "/phone/request", {}, json{{"code", code}}.dump());
    id = json::parse(asked.body).value("request_id", "");
  });
  if (id.empty()) fail("pairing request refused");
  pc.call("POST", "/api/mobile/approve", json{{"request_id", id}}.dump());
  std::string token;
  inNetns(args.phoneNetns, [&] {
    ClientReply got = phone.call("GET", "/phone/status", {{"X-Phone-Request", id}});
    token = json::parse(got.body).value("token", "");
  });
  if (token.empty()) fail("no session token");
  return token;
}

// Microseconds per exchange over `count` sequential kept-alive exchanges.
std::vector<double> roundTrips(const std::function<void()>& exchange, int count) {
  std::vector<double> us;
  for (int i = 0; i < count; ++i) {
    auto t0 = Clock::now();
    exchange();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return us;
}

void compareRoundTrips(PCPage& pc, PhoneSide& phone, const Args& args) {
  std::vector<double> phoneUS, configUS;
  // Each side keeps its namespace for the whole run on a thread of its own;
  // they take turns, one round each.
  std::atomic<int> turn{0};
  std::thread phoneThread([&] {
    enterNetns(args.phoneNetns);
    for (int round = 0; round < kRounds; ++round) {
      while (turn.load() != 2 * round) std::this_thread::yield();
      auto us = roundTrips([&] { phone.shownLead(); }, kPerRound);
      phoneUS.insert(phoneUS.end(), us.begin(), us.end());
      turn.store(2 * round + 1);
    }
  });
  std::thread pcThread([&] {
    enterNetns(args.pcNetns);
    for (int round = 0; round < kRounds; ++round) {
      while (turn.load() != 2 * round + 1) std::this_thread::yield();
      auto us = roundTrips([&] { send(pc.client, "GET", "/api/config", {}); }, kPerRound);
      configUS.insert(configUS.end(), us.begin(), us.end());
      turn.store(2 * round + 2);
    }
  });
  phoneThread.join();
  pcThread.join();
  double p = percentile(phoneUS, 0.5), c = percentile(configUS, 0.5);
  std::printf(
      "round trip, median of %zu: /phone/current from the phone %.0f us (p90 %.0f), "
      "/api/config on the PC %.0f us (p90 %.0f); ratio %.2f (target 1.2)\n",
      phoneUS.size(), p, percentile(phoneUS, 0.9), c, percentile(configUS, 0.9), p / c);
}

void claimToPhone(PCPage& pc, PhoneSide& phone, const Args& args) {
  std::vector<double> ms;
  std::thread phoneThread;
  std::atomic<bool> done{false};
  std::atomic<int> wanted{0};
  std::atomic<int64_t> claimedAt{0}, seenAt{0};
  phoneThread = std::thread([&] {
    enterNetns(args.phoneNetns);
    while (!done) {
      int lead = wanted.load();
      std::optional<std::string> shown = phone.pollLead();
      if (lead != 0 && shown == std::to_string(lead) && seenAt == 0) {
        seenAt = Clock::now().time_since_epoch().count();
      }
    }
  });
  std::thread pcThread([&] {
    enterNetns(args.pcNetns);
    for (int i = 0; i < kClaims; ++i) {
      int lead = 100 + i;
      char tab[40];
      std::snprintf(tab, sizeof tab, "b3a4c0de-0000-4000-8000-%012d", i);
      seenAt = 0;
      wanted = lead;
      claimedAt = Clock::now().time_since_epoch().count();
      int fd = pc.openWatch("callback", tab, std::to_string(lead));
      while (seenAt == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
      ms.push_back(double(seenAt - claimedAt) / 1e6);
      wanted = 0;
      ::close(fd);  // its claim goes; wait until the phone is back on the main tab
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  pcThread.join();
  done = true;
  phoneThread.join();
  std::printf(
      "tab claim to the phone's answer showing its lead, over %d claims: median %.2f ms, "
      "p90 %.2f ms, max %.2f ms\n",
      kClaims, percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 1.0));
}

void silentConnections(PhoneSide& phone, const Args& args) {
  long idle = residentKiB(args.pid);
  std::vector<int> held;
  inNetns(args.phoneNetns, [&] {
    for (int i = 0; i < kSilent; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(kPhonePort);
      inet_pton(AF_INET, kPC, &addr.sin_addr);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        fail("silent connect");
      std::string half = "GET /phone/current HTTP/1.1\r\nHost: 192.168.77.1:62105\r\n";
      ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
      held.push_back(fd);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long holding = residentKiB(args.pid);
  double us = 0;
  inNetns(args.phoneNetns, [&] { us = roundTrips([&] { phone.shownLead(); }, 50)[49]; });
  std::this_thread::sleep_for(std::chrono::seconds(6));  // past the 5 s head time-out
  for (int fd : held) ::close(fd);
  long after = residentKiB(args.pid);
  std::printf(
      "resident memory: idle %ld KiB, with %d silent connections %ld KiB (+%ld), after "
      "they were closed %ld KiB; /phone/current meanwhile %.0f us\n",
      idle, kSilent, holding, holding - idle, after, us);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <pc netns> <phone netns> <api port> <api token> <pid>\n",
                 argv[0]);
    return 2;
  }
  Args args{argv[1], argv[2], argv[4], std::atoi(argv[3]), pid_t(std::atoi(argv[5]))};
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  PCPage pc{args};
  PhoneSide phone;
  int mainWatch = -1;
  inNetns(args.pcNetns, [&] {
    pc.call("POST", "/api/mobile/consent",
            json{{"accepted", true}, {"consent_version", "http-lan-preview-v2"}}.dump());
    pc.call("POST", "/api/mobile/start-lan");
    mainWatch = pc.openWatch("main", "a1b2c3d4-0000-4000-8000-000000000001", "");
  });
  std::string token;
  inNetns(args.pcNetns, [&] { token = pairPhone(pc, phone, args); });
  phone.session = token;
  inNetns(args.pcNetns, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pc.call("POST", "/api/mobile/current",
            json{{"id", "1"}, {"tab", "a1b2c3d4-0000-4000-8000-000000000001"}, {"kind", "main"}}
                .dump());
  });

  compareRoundTrips(pc, phone, args);
  claimToPhone(pc, phone, args);
  silentConnections(phone, args);
  ::close(mainWatch);
  return 0;
}
