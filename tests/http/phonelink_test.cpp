// The phone link end to end on a LAN of its own: the program runs inside the
// PC's network namespace, the phone's requests come from the phone's namespace
// over the veth link, and the PC page's requests come from inside the PC's
// namespace. Pairing, approval, sessions bound to their peer, the lead the
// phone follows, the dial check, the guard, the LAN binding, restore and
// shutdown, and the tab watch.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "phonelink_fixture.h"

using namespace testing_app;

// posix_spawnp below passes this to the spawned client so it gets the test's own environment.
extern char** environ;

TEST_F(PhoneLink, ConsentAndStartRulesOfThePCRoutes) {
  EXPECT_EQ(errorOf(app->post("/api/mobile/start-lan", "")),
            "テレアポ画面で利用条件を確認・同意してから接続してください");
  EXPECT_EQ(app->post("/api/mobile/start-lan", "").status, 403);
  // Each body gets 400: one not accepted, one with another consent version, one with no version.
  // The start test further down posts the accepted form, accepted true with http-lan-preview-v2.
  const json refusedConsents[] = {
      {{"accepted", false}, {"consent_version", "http-lan-preview-v2"}},
      {{"accepted", true}, {"consent_version", "http-lan-preview-v1"}},
      {{"accepted", true}},
  };
  for (const json& body : refusedConsents) {
    Reply r = app->postJSON("/api/mobile/consent", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(errorOf(r), "利用条件への明示的な同意が必要です") << body;
  }
  // A truncated JSON body is also 400, and GET on the consent route is 405 with the body "method".
  EXPECT_EQ(app->post("/api/mobile/consent", "{").status, 400);
  EXPECT_EQ(app->get("/api/mobile/consent").status, 405);
  EXPECT_EQ(trimmedBody(app->get("/api/mobile/consent")), "method");
  // Only the error text is checked: asking for a code while the link is off is refused.
  EXPECT_EQ(app->post("/api/mobile/code", "").json()["error"], "スマホ連携がOFFです");

  // The started link runs mode lan_easy on port 62105. It shows a 4-character code, an 8-character
  // expiry, and a QR URL whose part after #pair= carries the QR secret.
  json s = startedLink();
  EXPECT_EQ(s["enabled"], true);
  EXPECT_EQ(s["connection_mode"], "lan_easy");
  EXPECT_EQ(s["transport"], "http (LAN only / not encrypted)");
  EXPECT_EQ(s["url"], "http://192.168.77.1:62105/mobile");
  EXPECT_EQ(s["code_active"], true);
  EXPECT_EQ(s["code"].get<std::string>().size(), 4u);
  EXPECT_EQ(s["expires"].get<std::string>().size(), 8u);
  EXPECT_EQ(s["qr_active"], true);
  EXPECT_EQ(s["qr_url"].get<std::string>().rfind("http://192.168.77.1:62105/mobile#pair=", 0), 0u);
  // The running mode's button again: nothing changes, not even the code.
  EXPECT_EQ(app->post("/api/mobile/start-lan", "").json(), state());

  // Stop answers with the off state: empty URL and mode, no code, and transport reported as https.
  json stopped = app->post("/api/mobile/stop", "").json();
  EXPECT_EQ(stopped["enabled"], false);
  EXPECT_EQ(stopped["url"], "");
  EXPECT_EQ(stopped["connection_mode"], "");
  EXPECT_EQ(stopped["transport"], "https");
  EXPECT_EQ(stopped["code_active"], false);
  // Stop withdrew the consent.
  EXPECT_EQ(app->post("/api/mobile/start-lan", "").status, 403);
  EXPECT_EQ(phone.get("/mobile").status, 0);  // nothing listens any more
}

TEST_F(PhoneLink, APhonePairsByCodeAndItsSessionIsBoundToItsAddress) {
  json s = startedLink();
  std::string code = s["code"];

  // The page must be uncached and must forbid framing twice, by X-Frame-Options and by CSP
  // frame-ancestors.
  Reply page = phone.get("/mobile");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("Cache-Control"), "no-store");
  EXPECT_EQ(page.header("X-Frame-Options"), "DENY");
  EXPECT_NE(page.header("Content-Security-Policy").find("frame-ancestors 'none'"),
            std::string::npos);
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  EXPECT_EQ(phone.send("POST", "/mobile", "", {}).status, 405);
  EXPECT_EQ(phone.get("/elsewhere").status, 404);

  // A request ID is 48 characters. Using the code consumes it and the QR secret together, so a
  // second request with it is refused.
  Reply asked = requestPairing({{"code", code}}, phone);
  ASSERT_EQ(asked.status, 200) << asked.body;
  EXPECT_EQ(asked.json()["status"], "pending");
  std::string id = asked.json()["request_id"];
  EXPECT_EQ(id.size(), 48u);
  // Each secret works once; the QR secret went with the code.
  EXPECT_EQ(errorOf(requestPairing({{"code", code}}, phone)),
            "QRまたは4桁コードが無効・期限切れです");

  // While a request waits, the state names it, its method and the phone's address, and shows
  // neither code nor QR.
  s = state();
  EXPECT_EQ(s["pending"], true);
  EXPECT_EQ(s["pending_request"], id);
  EXPECT_EQ(s["pending_method"], "4桁コード");
  EXPECT_EQ(s["pending_ip"], "192.168.77.2");
  EXPECT_EQ(s["code_active"], false);
  EXPECT_EQ(s["qr_active"], false);

  // The request ID is taken from the X-Phone-Request header or the request_id query, but only from
  // the address that made the request; otherPhone gets 403.
  EXPECT_EQ(phone.get("/phone/status", {{"X-Phone-Request", id}}).json()["status"], "pending");
  EXPECT_EQ(phone.get("/phone/status?request_id=" + id).json()["status"], "pending");
  Reply foreign = otherPhone.get("/phone/status", {{"X-Phone-Request", id}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(errorOf(foreign), "接続要求元が一致しません。再接続してください");

  // Approval turns pending into paired. A second approval of the same ID finds nothing pending and
  // gets 400.
  json approved = app->postJSON("/api/mobile/approve", {{"request_id", id}}).json();
  EXPECT_EQ(approved["paired"], true);
  EXPECT_EQ(approved["pending"], false);
  EXPECT_EQ(approved["code_active"], false);
  EXPECT_EQ(approved["qr_active"], false);
  Reply again = app->postJSON("/api/mobile/approve", {{"request_id", id}});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(errorOf(again), "承認待ちの接続要求がありません。画面を更新して確認してください");

  // The token is handed over once.
  Reply collected = phone.get("/phone/status", {{"X-Phone-Request", id}});
  ASSERT_EQ(collected.status, 200);
  EXPECT_EQ(collected.json()["status"], "approved");
  std::string token = collected.json()["token"];
  EXPECT_EQ(token.size(), 48u);
  // Once the token has been collected the request ID is spent, so a second status call gets 403.
  Reply second = phone.get("/phone/status", {{"X-Phone-Request", id}});
  EXPECT_EQ(second.status, 403);
  EXPECT_EQ(errorOf(second), "接続要求が無効です");

  Reply now = current(token, phone);
  EXPECT_EQ(now.status, 200);
  EXPECT_TRUE(now.json()["lead"].is_null());
  EXPECT_EQ(now.header("Cache-Control"), "no-store");
  EXPECT_EQ(now.header("Content-Type"), "application/json; charset=utf-8");

  // The same token from another address, in any other spelling, or a stale one.
  const Reply refused[] = {
      current(token, otherPhone),
      current("%" + token.substr(1), phone),
      phone.get("/phone/current", {{"X-Phone-Session", token + "0"}}),
      phone.get("/phone/current?session=" + token),
  };
  // Each of these gets the same 403: another address, an altered first character, one extra
  // character, or the token in the query instead of X-Phone-Session.
  for (const Reply& r : refused) {
    EXPECT_EQ(r.status, 403) << r.body;
    EXPECT_EQ(errorOf(r), "接続が切れました。再連携してください");
  }
  EXPECT_EQ(current(token, phone).status, 200);  // the real phone is still served

  // A new code from the PC ends the session at once.
  app->post("/api/mobile/code", "");
  // A fresh code clears paired in the state, and the old token is refused from then on.
  EXPECT_EQ(state()["paired"], false);
  EXPECT_EQ(current(token, phone).status, 403);
}

TEST_F(PhoneLink, APhonePairsByTheQRLinkAndTheOperatorCanReject) {
  json s = startedLink();
  std::string qr = s["qr_url"];
  // The secret is everything after "#pair=" (6 characters), as the phone page reads it from the
  // fragment.
  std::string secret = qr.substr(qr.find("#pair=") + 6);
  EXPECT_EQ(errorOf(requestPairing({{"code", s["code"]}, {"pair", secret}}, phone)),
            "QRまたは4桁コードが無効・期限切れです");  // both at once matches neither
  // An Origin other than the PC's own LAN origin with port 62105 gets 403 and the body "origin".
  Reply foreignOrigin =
      phone.post("/phone/request", json{{"pair", secret}}.dump(), {{"Origin", "http://evil"}});
  EXPECT_EQ(foreignOrigin.status, 403);
  EXPECT_EQ(trimmedBody(foreignOrigin), "origin");

  Reply asked = phone.post("/phone/request", json{{"pair", secret}}.dump(),
                           {{"Origin", "http://192.168.77.1:62105"}});
  ASSERT_EQ(asked.status, 200) << asked.body;
  std::string id = asked.json()["request_id"];
  EXPECT_EQ(state()["pending_method"], "QRコード");
  EXPECT_EQ(requestPairing({{"pair", secret}}, phone).status, 403);  // the QR link opened twice

  // The unknown ID is the real one with a character appended; it is refused and the real request
  // stays pending.
  Reply unknown = app->postJSON("/api/mobile/reject", {{"request_id", id + "0"}});
  EXPECT_EQ(errorOf(unknown), "有効な接続要求がありません");
  // Rejecting clears pending without pairing, and the method and address stay for display. After
  // that, approve and the phone's status call find nothing.
  s = app->postJSON("/api/mobile/reject", {{"request_id", id}}).json();
  EXPECT_EQ(s["pending"], false);
  EXPECT_EQ(s["paired"], false);
  EXPECT_EQ(s["pending_method"], "QRコード");  // kept for the operator to see
  EXPECT_EQ(s["pending_ip"], "192.168.77.2");
  EXPECT_EQ(app->postJSON("/api/mobile/approve", {{"request_id", id}}).status, 400);
  EXPECT_EQ(errorOf(phone.get("/phone/status", {{"X-Phone-Request", id}})), "接続要求が無効です");
  // A JSON array as body gets 400.
  EXPECT_EQ(app->post("/api/mobile/reject", "[1]").status, 400);

  // Another phone can ask only with a new code.
  std::string token = pair(otherPhone);
  // The token is bound to otherPhone's address, so the first phone cannot use it.
  EXPECT_EQ(current(token, otherPhone).status, 200);
  EXPECT_EQ(current(token, phone).status, 403);
}

TEST_F(PhoneLink, ThePhoneFollowsTheWinningTabAndNeverSeesAStaleLead) {
  // Lead IDs 1 to 4, each with a phone number ending in its own ID.
  for (int id = 1; id <= 4; ++id)
    addLead(id, "会社" + std::to_string(id), "03-1234-567" + std::to_string(id));
  startedLink();
  std::string token = pair(phone);
  EXPECT_EQ(shownLead(token), "");

  // Reports need a registered tab.
  EXPECT_EQ(report("main", kTabA, "1").status, 409);
  // A watch stream registers the tab, and the tab stays registered while the descriptor is open.
  int watchA = openWatch("main", kTabA);
  ASSERT_GE(watchA, 0);
  ASSERT_EQ(report("main", kTabA, "1").status, 200);
  // The phone gets exactly five fields for the lead: ID, name, number, do_not_call flag and
  // status.
  Reply shown = current(token, phone);
  EXPECT_EQ(
      shown.json()["lead"],
      json::parse(
          R"({"do_not_call":false,"id":"1","name":"会社1","phone":"03-1234-5671","status":"未架電"})"));

  int watchB = openWatch("main", kTabB);  // the newest main tab wins, showing nothing yet
  ASSERT_GE(watchB, 0);
  EXPECT_EQ(shownLead(token), "");
  report("main", kTabB, "2");
  EXPECT_EQ(shownLead(token), "2");
  report("main", kTabA, "4");  // the older tab's move does not take the phone
  EXPECT_EQ(shownLead(token), "2");

  // A callback tab watching lead 3 outranks every main tab, whatever the main tabs report
  // meanwhile.
  int watchC = openWatch("callback", kTabC, "3");
  ASSERT_GE(watchC, 0);
  EXPECT_EQ(shownLead(token), "3");
  report("main", kTabB, "1");
  EXPECT_EQ(shownLead(token), "3");
  ::close(watchC);  // the callback tab's stream ends: the phone goes back to the main tab
  // eventually is needed because the server notices the end of the stream asynchronously.
  EXPECT_TRUE(eventually([&] { return shownLead(token) == "1"; }));
  EXPECT_EQ(app->postJSON("/api/mobile/tab-close", {{"kind", "main"}, {"tab", kTabB}}).json(),
            json::parse(R"({"ok":true})"));
  // Closing tab B hands the phone back to tab A, which still holds its last report, 4.
  EXPECT_EQ(shownLead(token), "4");
  // An empty report clears the shown lead.
  report("main", kTabA, "");
  EXPECT_EQ(shownLead(token), "");
  report("main", kTabA, "2");

  // A lead deleted while it is shown reads as no lead.
  sqlExec(home.databasePath(), "DELETE FROM leads WHERE id = 2");
  // The phone gets no stale copy: with the row deleted it sees no lead.
  EXPECT_EQ(shownLead(token), "");

  // Stop clears the current lead but keeps the tabs; after a new start the
  // phone shows nothing until the tab reports again.
  app->post("/api/mobile/stop", "");
  // The tabs survive the stop, so tab A's report after the restart reaches the phone without a new
  // watch.
  startedLink();
  token = pair(phone);
  EXPECT_EQ(shownLead(token), "");
  report("main", kTabA, "3");
  EXPECT_EQ(shownLead(token), "3");
  ::close(watchA);
  ::close(watchB);
}

TEST_F(PhoneLink, TabRoutesRefuseWhatTheyCannotUse) {
  addLead(1, "会社", "0312345678");
  // 15 and 81 characters fall outside the accepted length. The last two are 17 characters long but
  // contain an underscore or a control character.
  const std::string kBadTabs[] = {std::string(15, 'a'), std::string(81, 'a'), "aaaaaaaa_aaaaaaaa",
                                  "aaaaaaaaaaaaaaaa\x01"};
  for (const std::string& tab : kBadTabs) {
    Reply watch = app->get("/api/mobile/tab-watch" + queryString({{"kind", "main"}, {"tab", tab}}));
    EXPECT_EQ(watch.status, 400);
    EXPECT_EQ(errorOf(watch), "タブ指定が無効です");
    EXPECT_EQ(errorOf(app->postJSON("/api/mobile/tab-close", {{"kind", "main"}, {"tab", tab}})),
              "タブ指定が無効です");
    // With a bad tab, the report route answers with the page-authentication error instead of the
    // tab error.
    EXPECT_EQ(errorOf(report("main", tab, "")), "画面の認証状態を確認できません");
  }
  struct Case {
    std::string kind, lead;
    int status;
    std::string error;
  };
  // A main watch must not name a lead and a callback watch must name one. A 19-digit lead and an
  // unknown kind count as invalid tabs. A missing lead or a non-numeric one gets 404.
  const Case watches[] = {
      {"main", "1", 400, "タブ指定が無効です"},
      {"callback", "", 400, "タブ指定が無効です"},
      {"callback", std::string(19, '1'), 400, "タブ指定が無効です"},
      {"other", "", 400, "タブ指定が無効です"},
      {"callback", "999", 404, "企業が見つかりません"},
      {"callback", "abc", 404, "企業が見つかりません"},
  };
  for (const Case& c : watches) {
    Reply r = app->get("/api/mobile/tab-watch" +
                       queryString({{"kind", c.kind}, {"tab", kTabA}, {"lead", c.lead}}));
    EXPECT_EQ(r.status, c.status) << c.kind << " " << c.lead;
    EXPECT_EQ(errorOf(r), c.error) << c.kind << " " << c.lead;
  }
  EXPECT_EQ(trimmedBody(app->post("/api/mobile/tab-watch", "")), "method");
  EXPECT_EQ(app->post("/api/mobile/tab-watch", "").status, 405);

  int watch = openWatch("main", kTabA);
  ASSERT_GE(watch, 0);
  // A tab registered as main cannot be watched as callback while its stream is open.
  Reply otherKind = app->get("/api/mobile/tab-watch" +
                             queryString({{"kind", "callback"}, {"tab", kTabA}, {"lead", "1"}}));
  EXPECT_EQ(otherKind.status, 409);
  EXPECT_EQ(errorOf(otherKind), "タブの種別が違います");
  Reply missing = report("main", kTabA, "999");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(errorOf(missing), "架電先が見つかりません");
  // A report with the other kind gets 409, and one with the registered kind and an existing lead
  // gets 200. A malformed JSON body gets 400.
  EXPECT_EQ(report("callback", kTabA, "1").status, 409);
  EXPECT_EQ(report("main", kTabA, "1").status, 200);
  EXPECT_EQ(app->post("/api/mobile/current", "{\"id\":").status, 400);
  // Closing a tab that is not registered, or with the other kind, changes nothing.
  EXPECT_EQ(app->postJSON("/api/mobile/tab-close", {{"kind", "callback"}, {"tab", kTabA}}).status,
            200);
  EXPECT_EQ(app->postJSON("/api/mobile/tab-close", {{"kind", "main"}, {"tab", kTabB}}).status, 200);
  // Neither close removed tab A, so its report still works.
  EXPECT_EQ(report("main", kTabA, "1").status, 200);
  ::close(watch);
}

TEST_F(PhoneLink, ACutWatchStreamGivesUpItsClaimWithinASecondOrSo) {
  addLead(1, "本社", "0312345678");
  addLead(2, "折り返し先", "0398765432");
  startedLink();
  std::string token = pair(phone);
  int mainWatch = openWatch("main", kTabA);
  ASSERT_GE(mainWatch, 0);
  report("main", kTabA, "1");

  // The callback tab is a separate client process, killed without a farewell.
  std::string url = "http://127.0.0.1:" + std::to_string(app->port) + "/api/mobile/tab-watch" +
                    queryString({{"kind", "callback"}, {"tab", kTabB}, {"lead", "2"}});
  // The PC page's requests carry this preview token. The URL reaches the app on loopback inside
  // the PC's namespace.
  std::string tokenHeader = "X-Preview-Token: " + app->token;
  // ip netns exec runs curl inside the PC's namespace. -N turns off output buffering so the stream
  // stays open, and stdout goes to /dev/null.
  std::vector<std::string> argv = {"ip",  "netns", "exec",      lan.pc, "curl",
                                   "-sN", "-H",    tokenHeader, url};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t client = -1;
  ASSERT_EQ(posix_spawnp(&client, "ip", &actions, nullptr, args.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The callback tab now outranks the main tab, so the phone shows lead 2.
  EXPECT_TRUE(eventually([&] { return shownLead(token) == "2"; }));

  ::kill(client, SIGKILL);
  ::waitpid(client, nullptr, 0);
  // The next comment is 15 s away; the claim must go long before it.
  auto killed = TestClock::now();
  // The claim has to go within 5 seconds of the kill. That limit is given to eventually and
  // checked again against the clock.
  EXPECT_TRUE(eventually([&] { return shownLead(token) == "1"; }, std::chrono::seconds(5)));
  EXPECT_LT(TestClock::now() - killed, std::chrono::seconds(5));
  ::close(mainWatch);
}

TEST_F(PhoneLink, TheDialCheckAllowsOnlyTheShownCallableNumber) {
  // One callable number and five to refuse: a do_not_call flag, digits on the DNC list, too few
  // digits, too many, and a + in the middle.
  addLead(1, "可", "+81-3-1234-5678");
  addLead(2, "架電禁止", "03-2222-3333", {{"do_not_call", "1"}});
  addLead(3, "重複", "0322223333");  // the same number as lead 2
  addLead(4, "短い", "0312-3456");
  addLead(5, "長い", "0123456789012345");
  addLead(6, "途中の+", "03+12345678");
  // The DNC row holds digits only. "03-2222-3333" and "0322223333" both reduce to it, so leads 2
  // and 3 share it.
  sqlExec(home.databasePath(), "INSERT INTO dnc_numbers(phone_digits) VALUES ('0322223333')");
  startedLink();
  std::string token = pair(phone);
  int watch = openWatch("main", kTabA);
  ASSERT_GE(watch, 0);
  // Every check carries the phone's session token; extra can add headers such as Origin.
  auto check = [&](const json& body, Headers extra = {}) {
    extra.emplace("X-Phone-Session", token);
    return phone.post("/phone/dial-check", body.dump(), extra);
  };

  report("main", kTabA, "1");
  Reply allowed = check({{"lead_id", "1"}, {"phone", "+81-3-1234-5678"}});
  ASSERT_EQ(allowed.status, 200) << allowed.body;
  // The answer repeats the lead's ID and number as shown and adds the dialable digits:
  // "+81-3-1234-5678" loses its hyphens but keeps the leading +, giving "+81312345678".
  EXPECT_EQ(allowed.json(),
            json::parse(
                R"({"allowed":true,"digits":"+81312345678","id":"1","phone":"+81-3-1234-5678"})"));

  struct Case {
    const char* what;
    std::string lead, number;
    int status;
    std::string error;
  };
  // A changed number gets 409, a lead other than the shown one gets 403, and an empty or over-long
  // field gets 400; 101 bytes of lead ID and 51 bytes of number are both too long.
  const Case cases[] = {
      {"number changed since shown", "1", "+81-3-1234-5679", 409,
       "番号変更・架電禁止・重複禁止のため発信できません。PCで確認してください"},
      {"not the lead the PC shows", "3", "0322223333", 403,
       "接続または企業が変更されました。発信先を確認してください"},
      {"empty lead", "", "0312345678", 400, "発信先を確認できません"},
      {"empty number", "1", "", 400, "発信先を確認できません"},
      {"101-byte lead", std::string(101, '1'), "0312345678", 400, "発信先を確認できません"},
      {"51-byte number", "1", std::string(51, '1'), 400, "発信先を確認できません"},
  };
  for (const Case& c : cases) {
    Reply r = check({{"lead_id", c.lead}, {"phone", c.number}});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(errorOf(r), c.error) << c.what;
  }
  const std::pair<const char*, const char*> refusedLeads[] = {{"2", "03-2222-3333"},
                                                              {"3", "0322223333"},
                                                              {"4", "0312-3456"},
                                                              {"5", "0123456789012345"},
                                                              {"6", "03+12345678"}};
  // Each lead is made the shown one first, so only the number rules can refuse it, and all five
  // give the same 409.
  for (const auto& [lead, number] : refusedLeads) {
    report("main", kTabA, lead);
    Reply r = check({{"lead_id", lead}, {"phone", number}});
    EXPECT_EQ(r.status, 409) << lead;
    EXPECT_EQ(errorOf(r), "番号変更・架電禁止・重複禁止のため発信できません。PCで確認してください")
        << lead;
  }
  // Lead 6 was shown last: its + makes it undialable, but it carries no block flag.
  Reply blocked = current(token, phone);
  EXPECT_EQ(blocked.json()["lead"]["do_not_call"], false);  // lead 6 is not blocked
  report("main", kTabA, "3");
  EXPECT_EQ(current(token, phone).json()["lead"]["do_not_call"], true);  // its number is

  // The check now reaches a lead whose row is gone and answers 409 with its not-found message.
  sqlExec(home.databasePath(), "DELETE FROM leads WHERE id = 3");
  Reply gone = check({{"lead_id", "3"}, {"phone", "0322223333"}});
  EXPECT_EQ(gone.status, 409);
  EXPECT_EQ(errorOf(gone), "企業が見つかりません");

  // Protocol refusals come before any session check.
  report("main", kTabA, "1");
  Reply foreign = check({{"lead_id", "1"}, {"phone", "+81-3-1234-5678"}}, {{"Origin", "http://x"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(errorOf(foreign), "接続元を確認できません");
  // This request has no session header at all, yet the refusal is for its content type.
  Reply wrongType = phone.post("/phone/dial-check", "{}", {{"Content-Type", "text/plain"}});
  EXPECT_EQ(wrongType.status, 415);
  EXPECT_EQ(trimmedBody(wrongType), "content-type");
  Reply wrongMethod = phone.get("/phone/dial-check");
  EXPECT_EQ(wrongMethod.status, 405);
  EXPECT_EQ(trimmedBody(wrongMethod), "method");
  // Right body and token, but from the other phone's address, so the session binding refuses it.
  Reply anotherPeer = otherPhone.post("/phone/dial-check",
                                      json{{"lead_id", "1"}, {"phone", "+81-3-1234-5678"}}.dump(),
                                      {{"X-Phone-Session", token}});
  EXPECT_EQ(anotherPeer.status, 403);
  ::close(watch);
}

TEST_F(PhoneLink, TheGuardRefusesForeignHostsPeersOutsideTheLANAndTheWrongTransport) {
  startedLink();
  std::string token = pair(phone);
  // None of these Host values is the exact address and port the listener was started on.
  const std::pair<const char*, std::string> hosts[] = {{"no port", "192.168.77.1"},
                                                       {"a name", "localhost:62105"},
                                                       {"another port", "192.168.77.1:80"}};
  for (const auto& [what, host] : hosts) {
    Reply r = phone.get("/phone/current", {{"Host", host}, {"X-Phone-Session", token}});
    EXPECT_EQ(r.status, 403) << what;
    EXPECT_EQ(trimmedBody(r), "Host") << what;
  }
  // outsider is outside the PC's LAN. The page and the API alike give it the same refusal body.
  Reply outside = outsider.get("/mobile");
  EXPECT_EQ(outside.status, 403);
  EXPECT_EQ(trimmedBody(outside), "same LAN / HTTPS required");
  EXPECT_EQ(trimmedBody(outsider.post("/phone/request", R"({"code":"0000"})")),
            "same LAN / HTTPS required");
  // A TLS handshake on the plain listener is no HTTP request at all.
  std::string hello("\x16\x03\x01\x00\x2f\x01\x00\x00\x2b\x03\x03", 11);
  // The TLS record bytes, padded with 40 zero bytes, go raw to the plain listener. It must answer
  // 400 and keep serving the real phone.
  std::string answer = rawExchangeFrom(lan.phone, kPhoneAddress, kPCAddress, kLANEasyPort,
                                       hello + std::string(40, '\0'));
  EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
  EXPECT_EQ(current(token, phone).status, 200);
}

TEST_F(PhoneLink, AChangedLANBindingRefusesEveryLaterRequestUntilStartedAgain) {
  addLead(1, "会社", "0312345678");
  startedLink();
  std::string token = pair(phone);
  EXPECT_EQ(current(token, phone).status, 200);

  // The PC's address gets another mask: the network it was started on is gone.
  lan.ipInPC("addr del 192.168.77.1/24 dev " + lan.pcLink);
  lan.ipInPC("addr add 192.168.77.1/16 dev " + lan.pcLink);
  // The session, page and status routes all refuse the same way.
  for (const char* path : {"/phone/current", "/mobile", "/phone/status"}) {
    Reply r = phone.get(path, {{"X-Phone-Session", token}});
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_EQ(trimmedBody(r), "same LAN / HTTPS required") << path;
  }
  EXPECT_EQ(state()["enabled"], true);  // the link stays on until the operator acts

  app->post("/api/mobile/stop", "");
  startedLink();
  // A new start issues new sessions; the token from before the change stays refused.
  std::string fresh = pair(phone);
  EXPECT_EQ(current(fresh, phone).status, 200);
  EXPECT_EQ(current(token, phone).status, 403);
}

TEST_F(PhoneLink, AStartWithoutAPrivateAddressOrWithItsPortTakenIsRefused) {
  // Consent is given directly, so the start gets as far as the port and address checks.
  app->postJSON("/api/mobile/consent",
                {{"accepted", true}, {"consent_version", "http-lan-preview-v2"}});
  int holder = -1;
  // The holder listens on the very address and port the link would bind, inside the PC's
  // namespace; ASSERT_EQ inside the lambda leaves only the lambda.
  inNetns(lan.pc, [&] {
    holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kLANEasyPort);
    inet_pton(AF_INET, kPCAddress, &addr.sin_addr);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
  });
  Reply taken = app->post("/api/mobile/start-lan", "");
  EXPECT_EQ(taken.status, 400);
  // Only the message prefix is fixed; the text after it is not checked.
  EXPECT_EQ(errorOf(taken).rfind("LANポート62105を使用できません: ", 0), 0u) << errorOf(taken);
  EXPECT_EQ(state()["enabled"], false);
  ::close(holder);

  lan.ipInPC("addr del 192.168.77.1/24 dev " + lan.pcLink);
  lan.ipInPC("addr add 203.0.113.1/24 dev " + lan.pcLink);
  lan.ipInPC("addr add 169.254.7.7/16 dev " + lan.pcLink);
  Reply none = app->post("/api/mobile/start-lan", "");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(errorOf(none), "信頼できるLAN用プライベートIPv4を検出できません");
  EXPECT_EQ(state()["enabled"], false);
}

TEST_F(PhoneLink, RestoreStopsTheLinkAndWithdrawsConsent) {
  addLead(1, "会社", "0312345678");
  startedLink();
  std::string token = pair(phone);
  std::string backup = nameOf(app->post("/api/backup", "").json()["path"]);

  // The confirmation must be the exact phrase; a near one is refused and the link keeps running.
  Reply unconfirmed = app->postJSON("/api/restore", {{"name", backup}, {"confirmation", "復元"}});
  EXPECT_EQ(unconfirmed.status, 400);
  EXPECT_EQ(current(token, phone).status, 200);  // the link keeps running

  Reply restored = app->postJSON("/api/restore", {{"name", backup}, {"confirmation", "復元する"}});
  ASSERT_EQ(restored.status, 200) << restored.body;
  // A successful restore stops the link, and the later 403 shows it also withdraws consent.
  EXPECT_EQ(state()["enabled"], false);
  EXPECT_EQ(current(token, phone).status, 0);  // the phone's listener is closed
  EXPECT_EQ(app->post("/api/mobile/start-lan", "").status, 403);
}

TEST_F(PhoneLink, ShutdownStopsTheLinkAndEndsTheProgram) {
  startedLink();
  std::string token = pair(phone);
  // A phone holding a kept-alive connection does not keep the program alive.
  int kept = connectFrom(lan.phone, kPhoneAddress, kPCAddress, kLANEasyPort);
  ASSERT_GE(kept, 0);
  EXPECT_EQ(app->post("/api/app/shutdown", "").status, 200);
  // waitExit waits up to 15 seconds; exit code 0 means the program ended normally.
  EXPECT_EQ(app->waitExit(std::chrono::seconds(15)), 0);
  EXPECT_EQ(current(token, phone).status, 0);
  ::close(kept);
}
