/*
 * Implements the harness declared in harness.h. TempHome makes a private folder with mkdtemp and,
 * under Wine, a cheap copy of the prepared prefix. AppProcess spawns the program with its
 * environment pointed into that folder and its stdout and stderr sent to files there. It then
 * polls until the stdout banner matches current_ui.json and /api/config returns the token, and
 * sends requests through HttpClient, from inside a network namespace when one is given. AppProcess
 * keeps a reference to its TempHome, so the home must outlive every process started in it. The
 * remaining helpers open the SQLite file directly or talk raw TCP to the server's port.
 */
#include "harness.h"

#include "http/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Read by environmentWith to copy this process's own environment into the child's.
extern char** environ;

namespace testing_app {

namespace {

// A set but empty variable is treated the same as an unset one.
const char* winePrefixTemplate() {
  const char* prefix = std::getenv("KESTOVA_TEST_WINE_PREFIX");
  return prefix != nullptr && *prefix != '\0' ? prefix : nullptr;
}

// The program under test: the one named by the run (kestova.exe under Wine), else
// the binary this build made.
std::string programPath() {
  // KESTOVA_BINARY is a build-time macro; an empty KESTOVA_TEST_BINARY falls back to it.
  const char* chosen = std::getenv("KESTOVA_TEST_BINARY");
  return chosen != nullptr && *chosen != '\0' ? chosen : KESTOVA_BINARY;
}

// This process's environment with `changes` applied, as "name=value" strings.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
  // Keyed by name so each entry in `changes` replaces the inherited value; the result comes out
  // sorted by name, and entries without '=' are dropped.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto& [k, v] : changes) env[k] = v;
  std::vector<std::string> strings;
  for (auto& [k, v] : env) strings.push_back(k + "=" + v);
  return strings;
}

// The pointers point into `strings`, which must outlive them and stay unchanged; the trailing
// nullptr ends the list as posix_spawn expects for argv and envp.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs `argv` to its end; answers its exit status, or -1 when it could not start.
int runToEnd(std::vector<std::string> argv, const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env = environmentWith(changes);
  std::vector<char*> args = pointersTo(argv), envp = pointersTo(env);
  pid_t pid = -1;
  // posix_spawnp searches PATH for args[0], so a bare "wineserver" works.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal also yields -1, the same as a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A copy of the prepared prefix that costs next to nothing: hard links for Windows'
// own files, real copies of what Wine writes to (the registry, the user profiles).
void copyWinePrefix(const fs::path& from, const fs::path& to) {
  using fs::copy_options;
  // Hard links share content with the template, so any file Wine writes to must be replaced by a
  // real copy below, or the write would reach every other home.
  fs::copy(from, to,
           copy_options::recursive | copy_options::create_hard_links | copy_options::copy_symlinks);
  for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
    // Removed first because copy_file with default options fails when the target already exists.
    fs::remove(to / hive);
    fs::copy_file(from / hive, to / hive);
  }
  // The hard-linked users tree is dropped whole and copied again as real files.
  fs::remove_all(to / "drive_c" / "users");
  fs::copy(from / "drive_c" / "users", to / "drive_c" / "users",
           copy_options::recursive | copy_options::copy_symlinks);
}

// The Windows C runtime reads TZ in its own form ("JST-9"), which Wine's side reads
// the same way; the zone names the tests use are handed over in that form.
std::string windowsTimeZone(const std::string& zone) {
  // Only these two names are translated, e.g. "Asia/Tokyo" becomes "JST-9"; any other value is
  // passed on unchanged.
  if (zone == "UTC") return "UTC0";
  if (zone == "Asia/Tokyo") return "JST-9";
  return zone;
}

}  // namespace

bool underWine() {
  return winePrefixTemplate() != nullptr;
}

std::chrono::milliseconds underWineStretched(std::chrono::milliseconds wait) {
  // For example, 5 s becomes 20 s under Wine.
  return underWine() ? 4 * wait : wait;
}

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  // Only single bytes are lowered, so ASCII letters match regardless of case while UTF-8 bytes
  // compare by value; the unsigned cast keeps tolower defined for bytes above 0x7F.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A missing file yields an empty string instead of an error, which the readiness and browser-log
  // polls rely on.
  s << in.rdbuf();
  return s.str();
}

std::string nameOf(const std::string& path) {
  // With no separator, npos + 1 wraps to 0 and the whole string is returned; "C:\dir\a.txt" gives
  // "a.txt".
  return path.substr(path.find_last_of("/\\") + 1);
}

std::vector<std::string> fileNames(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overload turns a missing folder into an empty list instead of an exception.
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void initDatabase(const TempHome& home) {
  AppProcess app(home);
  app.post("/api/app/shutdown", "");
  app.waitExit();
}

std::string waitForBrowserOpens(const TempHome& home, size_t count) {
  // The fake browser writes one line per URL, so counting newlines counts opens.
  auto deadline = std::chrono::steady_clock::now() + underWineStretched(std::chrono::seconds(5));
  while (std::chrono::steady_clock::now() < deadline) {
    std::string log = readFile(home.browserLog());
    if (static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= count) return log;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Past the deadline the log is still returned, and the caller checks the count itself.
  return readFile(home.browserLog());
}

TempHome::TempHome() {
  std::string pattern = (fs::temp_directory_path() / "kestova-test-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp rewrites the XXXXXX in place, hence the writable buffer.
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root = buf.data();
  // Done before creating configDir, because under Wine that folder lies inside the prefix copy.
  if (underWine()) copyWinePrefix(winePrefixTemplate(), winePrefix());
  fs::create_directories(configDir());
  fs::create_directories(runtimeDir());
  // A fake browser that records the URL it was asked to open.
  fs::path fake = root / "fake-browser";
  std::ofstream(fake) << "#!/bin/sh\necho \"$1\" >> '" << browserLog().string() << "'\n";
  // owner_all gives the owner read, write and execute, so BROWSER can run the script.
  fs::permissions(fake, fs::perms::owner_all);
}

TempHome::~TempHome() {
  // Wine's server for this prefix and its helper processes end with it.
  if (underWine()) runToEnd({"wineserver", "-k"}, {{"WINEPREFIX", winePrefix().string()}});
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(root, ec);
}

fs::path TempHome::configDir() const {
  if (!underWine()) return root / "config";
  const char* user = std::getenv("USER");
  // Uses the prefix profile named after USER.
  return winePrefix() / "drive_c" / "users" / (user != nullptr ? user : "") / "AppData" / "Roaming";
}

fs::path TempHome::localPath(const std::string& programPath) const {
  bool drivePath = programPath.size() >= 3 && programPath[1] == ':' && programPath[2] == '\\';
  if (!underWine() || !drivePath) return programPath;
  std::string rest = programPath.substr(3);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(programPath[0])));
  return (drive == 'z' ? fs::path("/") : winePrefix() / ("drive_" + std::string(1, drive))) / rest;
}

std::string TempHome::programPath(const fs::path& localPath) const {
  if (!underWine()) return localPath.string();
  fs::path drive = winePrefix() / "drive_c";
  fs::path inDrive = localPath.lexically_relative(drive);
  // A path outside drive_c gives an empty result or one that starts with "..", so it is named on
  // Z:. For example, /tmp/x becomes "Z:\tmp\x".
  bool onC = !inDrive.empty() && *inDrive.begin() != "..";
  std::string rest = onC ? inDrive.string() : localPath.relative_path().string();
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return (onC ? "C:\\" : "Z:\\") + rest;
}

std::string Reply::header(const std::string& key) const {
  auto it = headers.find(key);
  // Lookup ignores case through the Headers comparator; an absent header and an empty one both
  // give "".
  return it == headers.end() ? "" : it->second;
}

nlohmann::ordered_json Reply::json() const {
  // Throws nlohmann's parse_error on a body that is not JSON, including an empty one.
  return nlohmann::ordered_json::parse(body);
}

AppProcess::AppProcess(const TempHome& home, std::map<std::string, std::string> extraEnv,
                       bool waitReady, std::vector<std::string> launcher, std::string netns)
    : home_(home), netns_(std::move(netns)) {
  static int counter = 0;
  // Process id plus a running count gives each AppProcess its own output files within one home.
  std::string tag = std::to_string(getpid()) + "-" + std::to_string(++counter);
  stdoutPath_ = home.root / ("stdout-" + tag + ".txt");
  stderrPath_ = home.root / ("stderr-" + tag + ".txt");

  std::map<std::string, std::string> env;
  env["HOME"] = home.root.string();
  env["XDG_CONFIG_HOME"] = home.configDir().string();
  env["XDG_RUNTIME_DIR"] = home.runtimeDir().string();
  env["BROWSER"] = (home.root / "fake-browser").string();
  // libfaketime (fixedClock) is preloaded ahead of the sanitizer runtime.
  env["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0";
  // Applied after the defaults, so a test can override HOME or any of the other variables.
  for (auto& [k, v] : extraEnv) env[k] = v;
  std::vector<std::string> argv;
  // The argument order is [ip netns exec NS] [launcher words] [wine] program.
  if (!netns_.empty()) argv = {"ip", "netns", "exec", netns_};
  argv.insert(argv.end(), launcher.begin(), launcher.end());
  if (underWine()) {
    env["WINEPREFIX"] = home.winePrefix().string();
    // Only a TZ the caller supplied is translated; an unset TZ stays unset.
    if (env.count("TZ")) env["TZ"] = windowsTimeZone(env["TZ"]);
    argv.push_back("wine");
  }
  argv.push_back(programPath());
  std::vector<std::string> envStrings = environmentWith(env);
  std::vector<char*> args = pointersTo(argv), envp = pointersTo(envStrings);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The readiness poll reads stdout from this file; O_TRUNC clears whatever a previous run left.
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));
  // Without waiting, url, port and token stay empty and 0, so only process control and output
  // reading make sense.
  if (!waitReady) return;
  try {
    waitUntilReady();
  } catch (...) {
    ::kill(pid_, SIGKILL);  // the destructor does not run for a failed constructor
    waitExit(std::chrono::seconds(5));
    throw;
  }
}

std::map<std::string, std::string> fixedClock(const std::string& when) {
  std::map<std::string, std::string> env = {
      {"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"},
      {"FAKETIME", "@" + when},
      {"FAKETIME_DONT_RESET", "1"}};
  // Wine compares file times to decide whether a prefix needs rebuilding; faked
  // ones would have it rebuild the prefix, whose copies share files, at every start.
  if (underWine()) env["NO_FAKE_STAT"] = "1";
  return env;
}

AppProcess::~AppProcess() {
  // running() reaps a process that has already ended, so only a live one is killed.
  if (running()) {
    ::kill(pid_, SIGKILL);
    waitExit(std::chrono::seconds(5));
  }
}

void AppProcess::waitUntilReady() {
  // 30 s, or 120 s under Wine.
  auto deadline = std::chrono::steady_clock::now() + underWineStretched(std::chrono::seconds(30));
  while (std::chrono::steady_clock::now() < deadline) {
    if (!running()) {
      throw std::runtime_error("program ended during start-up: " + stderrText());
    }
    std::string out = stdoutText();
    const std::string marker = "画面: ";
    size_t at = out.find(marker);
    // Only a complete banner line counts; a line still being written has no newline yet and is
    // retried.
    size_t end = at == std::string::npos ? at : out.find('\n', at);
    if (end != std::string::npos) {
      std::string banner = out.substr(at + marker.size(), end - at - marker.size());
      if (!banner.empty() && banner.back() == '\r') banner.pop_back();  // Windows' line end
      std::string record = readFile(home_.dataDir() / "current_ui.json");
      // The trailing newline shows the record is completely written, and the banner check confirms
      // it belongs to this run.
      if (!record.empty() && record.back() == '\n' && record.find(banner) != std::string::npos) {
        url = json::parse(record)["url"];
        port = std::stoi(url.substr(url.rfind(':') + 1));
        // Fetched without a token because this call is where the token comes from; a non-200 reply
        // is retried every 10 ms.
        Reply config = get("/api/config", false);
        if (config.status == 200) {
          token = config.json()["token"];
          return;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("program did not become ready");
}

Reply AppProcess::send(const std::string& method, const std::string& path, const std::string& body,
                       bool withToken, Headers headers) {
  // A new client per request, with a 60 s limit.
  HttpClient client("127.0.0.1", port, std::chrono::seconds(60));
  if (withToken) headers.emplace("X-Preview-Token", token);
  // The JSON default applies only to a non-empty body with no Content-Type given.
  if (!body.empty() && !headers.count("Content-Type")) {
    headers.emplace("Content-Type", "application/json");
  }
  ClientRequest request;
  request.method = method;
  request.target = path;
  request.headers.assign(headers.begin(), headers.end());
  request.body = body;
  // If the send fails, res keeps an error, which leaves status at 0.
  Result<ClientReply> res = Error("not sent");
  if (netns_.empty()) {
    res = client.send(request);
  } else {
    // The client's socket is opened on the namespaced thread, so the connection comes from inside
    // it.
    inNetns(netns_, [&] { res = client.send(request); });
  }
  Reply reply;
  if (res.ok()) {
    reply.status = res.value().status;
    reply.body = res.value().body;
    reply.headers.insert(res.value().headers.begin(), res.value().headers.end());
  }
  return reply;
}

Reply AppProcess::get(const std::string& path, bool withToken, Headers headers) {
  return send("GET", path, "", withToken, std::move(headers));
}

Reply AppProcess::post(const std::string& path, const std::string& body, bool withToken,
                       Headers headers, const std::string& contentType) {
  // Always set here, so a POST with an empty body still carries a Content-Type.
  headers.emplace("Content-Type", contentType);
  return send("POST", path, body, withToken, std::move(headers));
}

bool AppProcess::running() {
  if (exited_) return false;
  int status = 0;
  // WNOHANG makes this a non-blocking check. A reaped pid cannot be waited for again, hence the
  // exited_ and exitStatus_ cache.
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    exited_ = true;
    // A signal death is encoded like a shell does it, e.g. SIGKILL (9) gives 137.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

int AppProcess::waitExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + underWineStretched(timeout);
  while (running()) {
    // On time-out the process is left running.
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitStatus_;
}

void AppProcess::kill(int signal) {
  ::kill(pid_, signal);
}

std::string AppProcess::stdoutText() const {
  return readFile(stdoutPath_);
}
std::string AppProcess::stderrText() const {
  return readFile(stderrPath_);
}

std::vector<std::vector<std::string>> sqlRows(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  // Opened without CREATE, so a missing file raises an error instead of leaving an empty database.
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(h);
    throw std::runtime_error("cannot open " + db.string());
  }
  // Waits up to 5 s for a lock held by the running program instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(h, 5000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(h);
    sqlite3_close(h);
    throw std::runtime_error("prepare: " + msg);
  }
  std::vector<std::vector<std::string>> rows;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      // NULL becomes "" and numbers come back as SQLite's text form, so NULL and empty text look
      // the same.
      row.push_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    rows.push_back(row);
  }
  // Read before close, which frees the handle the message belongs to.
  std::string msg = sqlite3_errmsg(h);
  sqlite3_finalize(st);
  sqlite3_close(h);
  // An error partway through discards the rows already read.
  if (rc != SQLITE_DONE) throw std::runtime_error("step: " + msg);
  return rows;
}

std::string sqlValue(const fs::path& db, const std::string& sql) {
  auto rows = sqlRows(db, sql);
  return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

void sqlExec(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  // CREATE lets a missing file be created; a failed open shows up as an exec error.
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_busy_timeout(h, 5000);
  char* err = nullptr;
  // sqlite3_exec runs every ';'-separated statement, which allows a BEGIN;...COMMIT; batch in one
  // call.
  int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err);
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(h);
  if (rc != SQLITE_OK) throw std::runtime_error("exec: " + msg);
}

void inNetns(const std::string& netns, const std::function<void()>& fn) {
  std::string failure;
  std::thread([&] {
    // setns changes only the calling thread, hence a fresh thread that is joined before returning;
    // failure is read only after the join.
    int fd = ::open(("/var/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
      failure = "cannot enter network namespace " + netns + ": " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return;
    }
    ::close(fd);
    fn();
  }).join();
  if (!failure.empty()) throw std::runtime_error(failure);
}

int connectLoopback(int port) {
  // CLOEXEC keeps the socket out of programs spawned later.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

std::string exchangeOn(int fd, const std::string& request, std::chrono::milliseconds timeout) {
  if (fd < 0) return "";
  // The timeout applies to each wait for data, not to the whole read; for example, 2500 ms becomes
  // 2 s plus 500000 µs.
  timeval tv{static_cast<time_t>(timeout.count() / 1000),
             static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string rawExchange(int port, const std::string& request, std::chrono::milliseconds timeout) {
  return exchangeOn(connectLoopback(port), request, timeout);
}

std::string sendUntilClosedOn(int fd, const std::string& start, const std::string& chunk,
                              size_t maxBytes) {
  ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
  size_t sent = start.size();
  while (sent < maxBytes) {
    // Non-blocking sends let a server that stops reading be detected instead of blocking; maxBytes
    // also counts `start`.
    ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT | POLLIN, 0};
      ::poll(&p, 1, 1000);
      // Stops as soon as the server answers or hangs up instead of waiting for the buffer to
      // drain.
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) break;
      continue;
    }
    if (n <= 0) break;
    sent += size_t(n);
  }
  // Reads what the server wrote, with the 5 s default, and closes fd.
  return exchangeOn(fd, "");
}

bool closedByPeer(int fd) {
  // A zero poll timeout makes this an immediate check with no waiting.
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  char byte;
  // MSG_PEEK leaves any pending data for later reads; only an orderly end (0 bytes) counts as
  // closed.
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

std::string statusLine(const std::string& reply) {
  // Without CRLF, find gives npos and the whole reply is returned.
  return reply.substr(0, reply.find("\r\n"));
}

}  // namespace testing_app
