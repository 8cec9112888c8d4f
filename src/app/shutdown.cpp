#include "app/shutdown.h"

#include <chrono>

#include "http/http_server.h"

namespace {
constexpr auto kAnswerHeadStart = std::chrono::milliseconds(250);
constexpr auto kGracePeriod = std::chrono::milliseconds(3000);
}  // namespace

void ShutdownControl::request() {
  if (!firstRequest()) return;
  server_.runAfter(kAnswerHeadStart, [this] { server_.stop(kGracePeriod); });
}

void ShutdownControl::requestNow() {
  if (!firstRequest()) return;
  server_.stop(kGracePeriod);
}

void handleShutdown(ShutdownControl& control, Exchange& ex) {
  JSON answer;
  answer["message"] = "終了します。ブラウザのタブを閉じてください";
  answer["ok"] = true;
  jsonResp(ex.res, 200, answer);
  control.request();
}
