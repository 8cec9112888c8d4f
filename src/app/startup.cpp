#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/app_context.h"
#include "app/guard.h"
#include "app/routes.h"
#include "app/running_instance.h"
#include "app/shutdown.h"
#include "app/static_files.h"
#include "app/version.h"
#include "calling/dnc_index.h"
#include "http/http_server.h"
#include "phonelink/mobile_routes.h"
#include "phonelink/optional_dial.h"
#include "phonelink/phone_relay.h"
#include "platform/browser.h"
#include "platform/config_dir.h"
#include "platform/files.h"
#include "platform/instance.h"
#include "platform/native_error.h"
#include "platform/termination.h"
#include "storage/backup.h"
#include "storage/schema.h"
#include "storage/search_index.h"
#include "storage/store.h"
#include "util/log.h"
#include "util/token.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDataFolderName = "VelmoraKestovaMondrel";
constexpr const char* kAlreadyRunning =
    "既にVelmora Kestova Freeが起動しています。\n"
    "既存の画面を開けない場合は、タスクマネージャーで実行状態を確認してください。";
constexpr auto kBrowserDelay = std::chrono::milliseconds(600);

[[noreturn]] void startupFatal(const std::string& message) {
  logLine(message);
  showNativeError(message);
  std::fflush(nullptr);
  std::_Exit(1);
}

[[noreturn]] void startupFatal(const std::string& prefix, const Error& e) {
  startupFatal(prefix + e.message());
}

// Hands the browser over to the instance that holds the lock, then ends.
[[noreturn]] void handOverToRunningInstance(const fs::path& dataDir, InstanceLock& lock) {
  Result<std::string> url = findRunningInstance(dataDir);
  if (url.ok()) {
    openBrowser(url.value());
  } else {
    showNativeError(kAlreadyRunning);
  }
  lock.release();
  std::fflush(nullptr);
  std::_Exit(0);
}

void runStartupSteps(Store& store) {
  struct Step {
    Status (*run)(Store&);
    const char* fatalPrefix;
  };
  const Step steps[] = {
      {InitV03, "v0.3追加機能を初期化できません: "},
      {RebuildDNCIndex, "v0.5の架電禁止索引を初期化できません: "},
      {InitV084, "v0.8.4の追加機能を初期化できません: "},
      {InitV086, "v0.8.6の作業位置保存を初期化できません: "},
  };
  for (const Step& step : steps) {
    Status st = step.run(store);
    if (!st.ok()) startupFatal(step.fatalPrefix, st.error());
  }
}

// The one start-up step whose failure is only logged: the program runs without it.
void takeDailyBackup(Store& store) {
  Result<std::string> daily = MaybeDailyBackup(store);
  if (!daily.ok()) {
    logLine("起動時の自動バックアップに失敗: " + daily.error().message());
  } else if (!daily.value().empty()) {
    logLine("自動バックアップ: " + daily.value());
  }
}

void printBanner(const std::string& baseURL, const fs::path& dataDir) {
  std::cout << "Velmora Kestova Mondrel " << kVersionLabel << "\n"
            << "画面: " << baseURL << "\n"
            << "データ保存先: " << dataDir.string() << "\n"
            << howToStopSentence() << "\n"
            << std::flush;
}

}  // namespace

int runApplication() {
  Result<fs::path> configDir = userConfigDir();
  if (!configDir.ok()) startupFatal(configDir.error().message());
  fs::path dataDir = configDir.value() / kDataFolderName;

  Result<InstanceLock> lock = acquireSingleInstance(configDir.value());
  if (!lock.ok()) startupFatal(lock.error().message());
  if (lock.value().alreadyRunning) handOverToRunningInstance(dataDir, lock.value());

  std::FILE* logFile = nullptr;
  if (makePrivateDirs(dataDir).ok()) {
    logFile = openPrivateAppend(dataDir / "app.log");
    if (logFile != nullptr) setLogOutput(logFile);
  }

  Result<std::unique_ptr<Store>> opened = Store::NewStore(dataDir);
  if (!opened.ok()) startupFatal("SQLiteを開けません: ", opened.error());
  Store& store = *opened.value();
  runStartupSteps(store);
  takeDailyBackup(store);

  OptionalDialStore dialPrefs(dataDir / "optional_dial_prefs.json");
  PhoneRelay relay(store);
  ConsentFlag mobileConsentAccepted{false};

  raiseOpenFileLimit();
  HttpServer server;
  Result<int> port = server.listenLoopback();
  if (!port.ok()) startupFatal(port.error().message());
  std::string baseURL = "http://127.0.0.1:" + std::to_string(port.value());
  std::string localHost = baseURL.substr(7);

  std::string token = newToken();
  std::string proof = newToken();
  if (findWebFile("index.html") == nullptr) startupFatal("open index.html: file does not exist");

  ShutdownControl shutdown(server);
  // Ctrl+C and SIGTERM end the program like the quit button. Installed before
  // the server's threads start, so they all leave these signals to one thread.
  Status watched = watchTerminationRequests([&shutdown] { shutdown.requestNow(); });
  if (!watched.ok()) startupFatal(watched.error().message());
  // Built in the background when missing or stale (its thread, too, leaves the
  // signals to the one above); without it every search scans.
  if (Status index = openSearchIndex(store); !index.ok()) {
    logLine("検索索引を使わずに起動します: " + index.error().message());
  }
  AppContext app{store,   server,  shutdown, dialPrefs, relay, mobileConsentAccepted,
                 dataDir, baseURL, token,    proof,     {}};
  app.beforeRestore = [&relay, &mobileConsentAccepted] {
    stopPhoneLink(relay, mobileConsentAccepted);
  };
  printBanner(baseURL, dataDir);
  GuardValues guard{localHost, baseURL};
  server.configure(
      Site{buildRouter(app),
           [guard](const Request& req, Response& res) { return localUIGuard(guard, req, res); },
           [token](const Request& req, Response& res) { return tokenGuard(token, req, res); }});

  Status persisted = persistInstanceURL(dataDir, baseURL, proof);
  if (!persisted.ok()) startupFatal("起動情報を保存できません: ", persisted.error());

  server.runAfter(kBrowserDelay, [baseURL] { openBrowser(baseURL); });

  Result<bool> served = server.serve();
  if (!served.ok()) startupFatal(served.error().message());
  if (!served.value()) logLine("アプリ終了警告: context deadline exceeded");

  std::error_code ec;
  fs::remove(instanceRecordPath(dataDir), ec);
  relay.Stop();
  store.Close();
  setLogOutput(nullptr);
  if (logFile != nullptr) std::fclose(logFile);
  lock.value().release();
  std::fflush(nullptr);
  // A handler may still be blocked on a worker thread; it ends with the process.
  std::_Exit(0);
}
