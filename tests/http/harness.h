// Test harness: the real program in a temporary home. Each AppProcess starts the
// built binary with XDG_CONFIG_HOME, XDG_RUNTIME_DIR and BROWSER pointing into a
// TempHome, waits for current_ui.json, and talks to it over HTTP like the page does.
//
// The same tests drive the Windows program under Wine when KESTOVA_TEST_WINE_PREFIX
// names a Wine prefix made for them (scripts/windows/run-tests does this) and
// KESTOVA_TEST_BINARY names kestova.exe: each TempHome then holds its own copy of
// that prefix, and the data folder is its user's roaming application-data folder.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testing_app {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
// Request or answer headers; names compare without regard to case.
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;

// True when the tests drive kestova.exe under Wine. A test of what holds on one
// platform only skips under Wine and says why.
bool underWine();

// `wait` as long as the program needs it here: stretched under Wine, where a start or an
// exit also starts or ends a Wine server and its services.
std::chrono::milliseconds underWineStretched(std::chrono::milliseconds wait);

// A fresh folder tree that stands in for the user's home; removed at the end.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;

  fs::path root;
  // The folder the program keeps its data folder in: the XDG configuration folder,
  // or under Wine the roaming application-data folder of the prefix's user.
  fs::path configDir() const;
  fs::path winePrefix() const { return root / "wine-prefix"; }
  // A path as the program names it (under Wine "C:\users\...", a path in the prefix),
  // as a path here; and the other way round. Elsewhere both are the same path.
  fs::path localPath(const std::string& programPath) const;
  std::string programPath(const fs::path& localPath) const;
  fs::path runtimeDir() const { return root / "runtime"; }
  fs::path dataDir() const { return configDir() / "VelmoraKestovaMondrel"; }
  fs::path databasePath() const { return dataDir() / "kestova.sqlite3"; }
  fs::path backupDir() const { return dataDir() / "backups"; }
  // A file the fake browser appends every URL it is asked to open to.
  fs::path browserLog() const { return root / "browser.log"; }
};

struct Reply {
  int status = 0;  // 0 when the request failed at the transport level
  std::string body;
  Headers headers;
  std::string header(const std::string& key) const;
  nlohmann::ordered_json json() const;  // the body decoded (throws if it is not JSON)
};

class AppProcess {
 public:
  // Starts the program; `extraEnv` adds or replaces variables (e.g. {"TZ","UTC"}, or
  // fixedClock(...) to run it on a fixed clock). `waitReady` false returns at once
  // (for launches expected to end by themselves). `launcher` words run the program
  // (e.g. {"setpriv", ..., "--"}); the launcher must exec it, keeping its process.
  // With `netns`, the program runs inside that network namespace (ip netns exec)
  // and every request below is sent from inside it too.
  explicit AppProcess(const TempHome& home, std::map<std::string, std::string> extraEnv = {},
                      bool waitReady = true, std::vector<std::string> launcher = {},
                      std::string netns = "");
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;

  std::string url;  // http://127.0.0.1:<port>
  int port = 0;
  std::string token;  // from /api/config

  // Requests with the right Host; `withToken` adds X-Preview-Token.
  Reply get(const std::string& path, bool withToken = true, Headers headers = {});
  Reply post(const std::string& path, const std::string& body, bool withToken = true,
             Headers headers = {}, const std::string& contentType = "application/json");
  Reply postJSON(const std::string& path, const json& body) { return post(path, body.dump()); }
  Reply send(const std::string& method, const std::string& path, const std::string& body,
             bool withToken = true, Headers headers = {});

  // Waits for the process to end; answers its exit status, or -1 on time-out.
  int waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool running();
  void kill(int signal);
  pid_t pid() const { return pid_; }

  std::string stdoutText() const;
  std::string stderrText() const;

 private:
  void waitUntilReady();
  const TempHome& home_;
  std::string netns_;
  pid_t pid_ = -1;
  int exitStatus_ = -1;
  bool exited_ = false;
  fs::path stdoutPath_, stderrPath_;
};

// Environment that starts the program's clock at `when` ("2025-04-01 10:00:00", local
// time of the zone in effect), through libfaketime preloaded into the program itself
// so that the test still holds the program's own process id. Add {"TZ", ...} as needed.
std::map<std::string, std::string> fixedClock(const std::string& when);

// Runs SQL on a database file directly (the program may be stopped or running).
std::vector<std::vector<std::string>> sqlRows(const fs::path& db, const std::string& sql);
std::string sqlValue(const fs::path& db, const std::string& sql);
void sqlExec(const fs::path& db, const std::string& sql);

std::string readFile(const fs::path& path);

// The file name in a path as the program gives it ('\\' between folders on Windows).
std::string nameOf(const std::string& path);

// The names of the entries of `dir`, sorted; empty when it does not exist.
std::vector<std::string> fileNames(const fs::path& dir);

// Starts the program once in `home` (so the database and its schema exist) and stops it.
void initDatabase(const TempHome& home);

// Waits (up to 5 s) until the fake browser has been asked to open `count` URLs; answers its log.
std::string waitForBrowserOpens(const TempHome& home, size_t count);

// Runs `fn` on a thread of its own inside the named network namespace (ip netns),
// so every socket it opens belongs to that namespace. Throws when the namespace
// cannot be entered.
void inNetns(const std::string& netns, const std::function<void()>& fn);

// A connected TCP socket to 127.0.0.1:`port`, or -1.
int connectLoopback(int port);

// A raw HTTP exchange on a fresh connection: writes `request` as is and reads until
// the server closes or `timeout` passes.
std::string rawExchange(int port, const std::string& request,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The same on the connected socket `fd`, which it closes; "" when fd is -1.
std::string exchangeOn(int fd, const std::string& request,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Sends `start` on `fd`, then `chunk` over and over (at most `maxBytes`) until the
// server stops taking it; answers whatever the server wrote back before it
// closed, and closes fd.
std::string sendUntilClosedOn(int fd, const std::string& start, const std::string& chunk,
                              size_t maxBytes);

// Whether the server has closed its end of `fd`.
bool closedByPeer(int fd);

// The status line of a raw answer.
std::string statusLine(const std::string& reply);

}  // namespace testing_app
