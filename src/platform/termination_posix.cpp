/*
 * Routes SIGINT and SIGTERM to a dedicated thread that waits for them with sigwait. Also raises
 * the open-descriptor limit.
 */
#include "platform/termination.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <string>
#include <system_error>
#include <thread>

Status watchTerminationRequests(std::function<void()> onRequest) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocking first means the watcher thread, and any thread started later, inherits the mask. The
  // signals then stay pending for sigwait instead of ending the process.
  int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (rc != 0) return Error(std::string("block termination signals: ") + std::strerror(rc));
  try {
    std::thread([set, onRequest = std::move(onRequest)] {
      while (true) {
        int received = 0;
        // Every signal calls onRequest again, so a second Ctrl+C repeats the request.
        if (sigwait(&set, &received) == 0) onRequest();
      }
    }).detach();
  } catch (const std::system_error& e) {
    // Without a watcher, the signals are unblocked again so they keep their default effect.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return Error(std::string("watch termination signals: ") + e.what());
  }
  return OkStatus();
}

const char* howToStopSentence() {
  return "画面右上の ⏻ アプリを終了 ボタンから、またはこの端末で Ctrl+C "
         "を押して終了してください。";
}

void raiseOpenFileLimit() {
  rlimit limit{};
  // E.g. soft 1024 and hard 4096 become 4096 and 4096. A failed setrlimit is ignored.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}
