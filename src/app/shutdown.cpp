#include "app/shutdown.h"

#include <chrono>
#include <thread>

#include "http/http_server.h"
#include "util/log.h"

namespace {
constexpr auto kAnswerHeadStart = std::chrono::milliseconds(250);
constexpr auto kGracePeriod = std::chrono::seconds(3);
}  // namespace

void ShutdownControl::request() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (requested_) return;
    requested_ = true;
  }
  std::thread([this] {
    std::this_thread::sleep_for(kAnswerHeadStart);
    if (!server_.shutdown(kGracePeriod)) {
      logLine("アプリ終了警告: context deadline exceeded");
    }
    std::lock_guard<std::mutex> lock(mu_);
    drained_ = true;
    cv_.notify_all();
  }).detach();
}

bool ShutdownControl::waitUntilDrained() {
  std::unique_lock<std::mutex> lock(mu_);
  if (!requested_) return false;
  cv_.wait(lock, [&] { return drained_; });
  return true;
}

void handleShutdown(ShutdownControl& control, Exchange& ex) {
  JSON answer;
  answer["message"] = "終了します。ブラウザのタブを閉じてください";
  answer["ok"] = true;
  jsonResp(ex.res, 200, answer);
  control.request();
}
