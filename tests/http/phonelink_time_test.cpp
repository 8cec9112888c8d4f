// The phone link's lifetimes and windows, on a program whose wall clock the test
// moves forward (libfaketime reading an offset file; the monotonic clock, and
// with it every connection time-out, runs as usual): the QR secret's minute,
// the code's and the pending request's five minutes, the session's six hours,
// and the attempt limits' ten-minute window.
#include "phonelink_fixture.h"

using namespace testing_app;

namespace {

class PhoneLinkClock : public PhoneLink {
 protected:
  std::map<std::string, std::string> programEnvironment() override {
    advance(0);
    return {{"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"},
            {"FAKETIME_TIMESTAMP_FILE", offsetFile().string()},
            {"FAKETIME_NO_CACHE", "1"},
            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
            {"FAKETIME_DISABLE_SHM", "1"}};
  }

  fs::path offsetFile() const { return home.root / "faketime.rc"; }

  // Moves the program's wall clock `seconds` further ahead.
  void advance(long seconds) {
    offset += seconds;
    std::ofstream(offsetFile()) << "+" << offset << "\n";
  }

  long offset = 0;
};

}  // namespace

TEST_F(PhoneLinkClock, SecretsRequestsAndSessionsLastTheirTime) {
  json s = startedLink();
  std::string code = s["code"], qr = s["qr_url"];
  advance(61);
  s = state();
  EXPECT_EQ(s["qr_active"], false);  // the QR secret lasts a minute
  EXPECT_EQ(s["qr_url"], "");
  EXPECT_EQ(s["code_active"], true);  // the code five
  EXPECT_EQ(requestPairing({{"pair", qr.substr(qr.find("#pair=") + 6)}}, phone).status, 403);

  advance(4 * 60);
  EXPECT_EQ(state()["code_active"], false);
  EXPECT_EQ(errorOf(requestPairing({{"code", code}}, phone)),
            "QRまたは4桁コードが無効・期限切れです");

  // A request not approved within five minutes is lost.
  s = app->post("/api/mobile/code", "").json();
  std::string id = requestPairing({{"code", s["code"]}}, phone).json()["request_id"];
  advance(5 * 60 + 1);
  EXPECT_EQ(state()["pending"], false);
  EXPECT_EQ(app->postJSON("/api/mobile/approve", {{"request_id", id}}).status, 400);
  EXPECT_EQ(errorOf(phone.get("/phone/status", {{"X-Phone-Request", id}})), "接続要求の期限切れ");

  // An approval the phone does not collect in time is lost to it too.
  s = app->post("/api/mobile/code", "").json();
  id = requestPairing({{"code", s["code"]}}, phone).json()["request_id"];
  ASSERT_EQ(app->postJSON("/api/mobile/approve", {{"request_id", id}}).status, 200);
  advance(5 * 60 + 1);
  EXPECT_EQ(errorOf(phone.get("/phone/status", {{"X-Phone-Request", id}})), "接続要求の期限切れ");
  EXPECT_EQ(state()["paired"], true);

  // A session lasts six hours.
  std::string token = pair(phone);
  EXPECT_EQ(current(token, phone).status, 200);
  advance(6 * 3600 - 60);
  EXPECT_EQ(current(token, phone).status, 200);
  advance(61);
  EXPECT_EQ(current(token, phone).status, 403);
  EXPECT_EQ(state()["paired"], false);
}

TEST_F(PhoneLinkClock, PairingAttemptsAreLimitedPerAddressAndOverAllWithinTenMinutes) {
  json s = startedLink();
  std::string code = s["code"];
  std::string wrong = code == "0000" ? "1111" : "0000";
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(requestPairing({{"code", wrong}}, phone).status, 403) << i;
  }
  // The sixth from this phone is refused even with the right code.
  Reply limited = requestPairing({{"code", code}}, phone);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(errorOf(limited), "試行回数が多すぎます。10分後に再試行してください");
  EXPECT_EQ(limited.header("Content-Type"), "application/json; charset=utf-8");

  // Three more phones use up the twenty of all addresses.
  for (int host = 3; host <= 5; ++host) {
    Phone other{lan.phone, "192.168.77." + std::to_string(host)};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(requestPairing({{"code", wrong}}, other).status, 403);
  }
  Phone late{lan.phone, "192.168.77.9"};
  EXPECT_EQ(requestPairing({{"code", code}}, late).status, 429);

  // The attempts leave the window after ten minutes; the code is then long gone.
  advance(10 * 60);
  s = app->post("/api/mobile/code", "").json();
  EXPECT_EQ(requestPairing({{"code", s["code"]}}, phone).status, 200);

  // Starting the mode again empties the log.
  for (int i = 0; i < 5; ++i) requestPairing({{"code", wrong}}, phone);
  EXPECT_EQ(requestPairing({{"code", wrong}}, phone).status, 429);
  app->post("/api/mobile/stop", "");
  s = startedLink();
  EXPECT_EQ(requestPairing({{"code", s["code"]}}, phone).status, 200);
}
