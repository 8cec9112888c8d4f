// The phone-link tests' fixture: a LAN of network namespaces, the program in
// the PC's namespace, and the phone and PC pages' requests as the tests make them.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "harness.h"
#include "lead_fixtures.h"
#include "netns.h"

namespace testing_app {

using TestClock = std::chrono::steady_clock;

// Fixed tab ids in UUID form that differ only in the last digit, so tests can tell tabs apart.
inline const std::string kTabA = "0b8f5c1e-1d2a-4c3b-9e4f-5a6b7c8d9e01";
inline const std::string kTabB = "0b8f5c1e-1d2a-4c3b-9e4f-5a6b7c8d9e02";
inline const std::string kTabC = "0b8f5c1e-1d2a-4c3b-9e4f-5a6b7c8d9e03";

inline long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // substr(6) leaves e.g. " 20480 kB"; stol skips the leading space and stops at the unit,
    // giving 20480. A result of -1 means the file or line could not be read, for instance after
    // the process has exited.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Waits up to `limit` for `done`.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = TestClock::now() + limit;
  // done is checked before the deadline, so it runs at least once even with a zero limit; after
  // that it is polled every 20 ms.
  while (!done()) {
    if (TestClock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline std::string errorOf(const Reply& r) {
  // json() on a non-JSON body lands in the catch, which keeps the body so a failed assertion shows
  // what arrived.
  try {
    return r.json().value("error", "");
  } catch (...) {
    return "(not JSON) " + r.body;
  }
}

inline std::string trimmedBody(const Reply& r) {
  std::string b = r.body;
  while (!b.empty() && (b.back() == '\n' || b.back() == '\r')) b.pop_back();
  return b;
}

class PhoneLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP ends SetUp, so no program is started when namespaces are unavailable.
    if (!lan.available()) GTEST_SKIP() << lan.whyNot();
    startApp(programEnvironment());
  }

  // What a suite adds to the program's environment.
  virtual std::map<std::string, std::string> programEnvironment() { return {}; }

  void startApp(std::map<std::string, std::string> env = {}) {
    // These sanitizer settings are written after the suite's environment is copied in, so they
    // override any ASAN_OPTIONS a suite supplies.
    env["ASAN_OPTIONS"] =
        "detect_leaks=0:verify_asan_link_order=0:quarantine_size_mb=4:"
        "thread_local_quarantine_size_kb=64";
    // lan.pc is passed to AppProcess as the namespace argument.
    app = std::make_unique<AppProcess>(home, env, true, std::vector<std::string>{}, lan.pc);
  }

  json state() { return app->get("/api/mobile/state").json(); }

  // Consents, then presses the start button of a mode ("/api/mobile/start-lan" ...).
  Reply startMode(const std::string& route) {
    // The consent is posted before every start. A non-200 answer fails the test without stopping
    // it.
    EXPECT_EQ(app->postJSON("/api/mobile/consent",
                            {{"accepted", true}, {"consent_version", "http-lan-preview-v2"}})
                  .status,
              200);
    return app->post(route, "");
  }

  Reply startLAN() { return startMode("/api/mobile/start-lan"); }

  json startedLink() {
    Reply started = startLAN();
    EXPECT_EQ(started.status, 200) << started.body;
    return started.json();
  }

  Reply requestPairing(const json& body, const Phone& from) {
    return from.post("/phone/request", body.dump());
  }

  // The phone asks with the PC's code, the operator approves, the phone collects
  // its token.
  std::string pair(const Phone& from) {
    json s = state();
    // A new code is requested only when none is active, so repeated pairings reuse the current
    // code.
    if (!s["code_active"].get<bool>()) s = app->post("/api/mobile/code", "").json();
    Reply asked = requestPairing({{"code", s["code"]}}, from);
    EXPECT_EQ(asked.status, 200) << asked.body;
    std::string id = asked.json()["request_id"];
    EXPECT_EQ(app->postJSON("/api/mobile/approve", {{"request_id", id}}).status, 200);
    // After approval the phone collects its token by asking for the status of its request id. An
    // empty string comes back when no token was given.
    Reply collected = from.get("/phone/status", {{"X-Phone-Request", id}});
    EXPECT_EQ(collected.status, 200) << collected.body;
    return collected.json().value("token", "");
  }

  Reply current(const std::string& token, const Phone& from) {
    return from.get("/phone/current", {{"X-Phone-Session", token}});
  }

  // The id of the lead the phone shows ("" for none; "error <status>" when refused).
  std::string shownLead(const std::string& token) {
    // Always asks as the fixture's main phone.
    Reply r = current(token, phone);
    if (r.status != 200) return "error " + std::to_string(r.status);
    json lead = r.json()["lead"];
    return lead.is_null() ? "" : lead["id"].get<std::string>();
  }

  Reply report(const std::string& kind, const std::string& tab, const std::string& lead) {
    return app->postJSON("/api/mobile/current", {{"id", lead}, {"tab", tab}, {"kind", kind}});
  }

  std::string watchRequest(const std::string& kind, const std::string& tab,
                           const std::string& lead) {
    return "GET /api/mobile/tab-watch" +
           queryString({{"kind", kind}, {"tab", tab}, {"lead", lead}}) +
           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app->port) +
           "\r\nX-Preview-Token: " + app->token + "\r\n\r\n";
  }

  // Opens a tab's watch stream from inside the PC's namespace; answers the open
  // socket once ": connected" arrived (closing it ends the watch), or -1.
  int openWatch(const std::string& kind, const std::string& tab, const std::string& lead = "") {
    int fd = connectFrom(lan.pc, "127.0.0.1", "127.0.0.1", app->port);
    if (fd < 0) return -1;
    std::string request = watchRequest(kind, tab, lead);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[1024];
    // Reads until the ": connected" marker. Each read waits at most 5 s, and a time-out, error or
    // close returns -1 after closing the socket.
    while (got.find(": connected\n\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      ssize_t n = ::poll(&p, 1, 5000) > 0 ? ::recv(fd, buf, sizeof buf, 0) : -1;
      if (n <= 0) {
        ::close(fd);
        return -1;
      }
      got.append(buf, size_t(n));
    }
    // The headers precede the marker in the same stream, so they are already in got here.
    EXPECT_NE(got.find("Content-Type: text/event-stream; charset=utf-8"), std::string::npos);
    EXPECT_NE(got.find("Cache-Control: no-store, no-transform"), std::string::npos);
    EXPECT_NE(got.find("X-Accel-Buffering: no"), std::string::npos);
    return fd;
  }

  void addLead(int id, const std::string& name, const std::string& phoneNumber,
               std::map<std::string, std::string> extra = {}) {
    // id, name and phone overwrite any keys of the same name in extra, so these three always come
    // from the arguments.
    extra["id"] = std::to_string(id);
    extra["name"] = name;
    extra["phone"] = phoneNumber;
    sqlExec(home.databasePath(), leadInsertSQL(extra));
  }

  TestLAN lan;  // first: it outlives the program inside it
  TempHome home;
  std::unique_ptr<AppProcess> app;
  // The phones copy lan.phone, so they must be declared after lan, because members initialize in
  // declaration order. otherPhone speaks from a second LAN address, and outsider from the routed
  // address outside the LAN.
  Phone phone{lan.phone};
  Phone otherPhone{lan.phone, "192.168.77.3"};
  Phone outsider{lan.phone, kOutsideAddress};
};

}  // namespace testing_app
