#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

extern char** environ;

using Clock = std::chrono::steady_clock;

namespace {

// How long the output pipes may stay open once the child itself has ended: what is
// still holding them is something it left running in its process group.
constexpr std::chrono::milliseconds kLeftoverGrace{500};
// How often the loop looks whether the child has ended while its pipes stay quiet.
constexpr std::chrono::milliseconds kExitCheckInterval{50};

std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int* out() { return &fd_; }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

Status makePipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error(std::string("pipe: ") + std::strerror(errno));
  *p.read.out() = fds[0];
  *p.write.out() = fds[1];
  return OkStatus();
}

// posix_spawn attributes and file actions, destroyed with the scope.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

// One output stream of the child, kept up to `limit` bytes; the rest is read and
// dropped so that the child never blocks on a full pipe.
struct Capture {
  Fd* fd;
  std::string* text;
  size_t limit;

  // Reads what is there; closes the descriptor at end of file or on an error.
  void drain() {
    char buf[16384];
    for (;;) {
      ssize_t n = ::read(fd->get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n <= 0) {
        fd->reset();
        return;
      }
      size_t room = limit > text->size() ? limit - text->size() : 0;
      text->append(buf, std::min(room, static_cast<size_t>(n)));
    }
  }
};

// Whether the child has ended, without reaping it: until it is reaped its id
// stays reserved, so the group it leads can still be killed by that id safely.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  return rc == 0 && info.si_pid == pid;
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int pollTimeoutMs(Clock::time_point wakeAt) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()) + 1);
}

Result<pid_t> spawnChild(const ChildRun& run, Pipe& out, Pipe& err) {
  SpawnSetup s;
  posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&s.actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&s.actions, err.write.get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  if (!run.workDir.empty()) posix_spawn_file_actions_addchdir_np(&s.actions, run.workDir.c_str());
  // Its own process group, so that the time limit can end everything it started.
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&s.attr, 0);
  std::vector<char*> args = argvPointers(run.argv);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &s.actions, &s.attr, args.data(), environ);
  if (rc != 0) return Error(run.argv[0] + ": " + std::strerror(rc));
  return pid;
}

}  // namespace

void startDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return;
  std::vector<char*> args = argvPointers(argv);
  SpawnSetup s;
  posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &s.actions, nullptr, args.data(), environ);
  if (rc != 0) return;
  try {
    std::thread([pid] { reap(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child is reaped by nobody and stays a zombie until we end.
  }
}

Result<ChildResult> runChild(const ChildRun& run) {
  if (run.argv.empty()) return Error("no program to run");
  Pipe out, err;
  if (Status st = makePipe(out); !st.ok()) return st.error();
  if (Status st = makePipe(err); !st.ok()) return st.error();
  Result<pid_t> spawned = spawnChild(run, out, err);
  if (!spawned.ok()) return spawned.error();
  pid_t pid = spawned.value();
  // Only the child may hold the write ends, or end of file would never come.
  out.write.reset();
  err.write.reset();
  ::fcntl(out.read.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(err.read.get(), F_SETFL, O_NONBLOCK);

  ChildResult result;
  Capture captures[] = {{&out.read, &result.out, run.outputLimit},
                        {&err.read, &result.err, run.outputLimit}};
  const bool limited = run.timeLimit.count() > 0;
  const Clock::time_point deadline = Clock::now() + run.timeLimit;
  std::optional<Clock::time_point> endedAt;
  bool killGroup = false;
  for (;;) {
    if (!endedAt && hasEnded(pid)) endedAt = Clock::now();
    bool pipesOpen = out.read.open() || err.read.open();
    if (!pipesOpen && endedAt) break;
    Clock::time_point now = Clock::now();
    if (limited && now >= deadline) {
      result.timedOut = true;
      killGroup = true;
      break;
    }
    if (endedAt && now >= *endedAt + kLeftoverGrace) {
      killGroup = true;
      break;
    }
    Clock::time_point wakeAt = endedAt ? *endedAt + kLeftoverGrace : now + kExitCheckInterval;
    if (limited) wakeAt = std::min(wakeAt, deadline);
    pollfd fds[2];
    nfds_t count = 0;
    Capture* polled[2];
    for (Capture& c : captures) {
      if (!c.fd->open()) continue;
      fds[count] = {c.fd->get(), POLLIN, 0};
      polled[count++] = &c;
    }
    int ready = ::poll(fds, count, pollTimeoutMs(wakeAt));
    if (ready < 0 && errno != EINTR) {
      killGroup = true;
      break;
    }
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (fds[i].revents != 0) polled[i]->drain();
    }
  }
  // The child is not reaped yet, so its id still names its group.
  if (killGroup) ::kill(-pid, SIGKILL);
  out.read.reset();
  err.read.reset();
  int exitCode = reap(pid);
  result.exitCode = result.timedOut ? -1 : exitCode;
  return result;
}

std::filesystem::path findOnPath(const std::string& program) {
  namespace fs = std::filesystem;
  auto runnable = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos)
    return runnable(program) ? fs::path(program) : fs::path();
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // An empty entry would mean the current folder, which is nobody's choice here.
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / program;
    if (runnable(candidate)) return candidate;
  }
  return {};
}
