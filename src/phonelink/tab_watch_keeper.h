// Keeps the tab-watch streams of the PC's browser tabs. Each stream holds one
// tab's claim on the phone for exactly as long as its connection lives: the
// keeper writes a comment every 15 seconds so nothing drops it as idle, and runs
// the claim's release as soon as the connection ends — the server notices a
// closed or reset peer within milliseconds, long before the next comment would
// fail. Releases and comments run on the keeper's own thread, never on a server
// thread, since a release waits for the relay's mutex. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "http/response.h"
#include "util/result.h"

class TabWatchKeeper {
 public:
  static constexpr auto kCommentInterval = std::chrono::seconds(15);

  TabWatchKeeper();
  ~TabWatchKeeper();  // ends the thread; releases still pending then are dropped
  TabWatchKeeper(const TabWatchKeeper&) = delete;

  // Starts the keeper's thread when it is not running; an error when the
  // system refuses a thread.
  Status ready();

  // Writes ": connected" on `stream`, then holds it. `release` runs once, on the
  // keeper's thread, when the connection ends or a write fails (at once when the
  // first write already fails). Call ready() first.
  void hold(std::shared_ptr<ResponseStream> stream, std::function<void()> release);

  // How many streams are held (for tests).
  size_t held();

 private:
  struct Shared;
  void run();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};
