#include "phonelink/tab_watch_keeper.h"

#include <map>
#include <system_error>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kConnected = ": connected\n\n";
constexpr const char* kAlive = ": alive\n\n";

struct Watch {
  std::shared_ptr<ResponseStream> stream;
  std::function<void()> release;
  Clock::time_point due;
};

}  // namespace

// Shared with the streams' close callbacks, which may outlive the keeper.
struct TabWatchKeeper::Shared {
  std::mutex mu;
  std::condition_variable changed;
  std::map<uint64_t, Watch> watches;
  std::vector<uint64_t> ended;  // closed connections not yet released
  uint64_t nextID = 1;
  bool stopping = false;
};

TabWatchKeeper::TabWatchKeeper() : shared_(std::make_shared<Shared>()) {}

TabWatchKeeper::~TabWatchKeeper() {
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  if (thread_.joinable()) thread_.join();
}

Status TabWatchKeeper::ready() {
  std::lock_guard<std::mutex> lock(shared_->mu);
  if (thread_.joinable()) return OkStatus();
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    return Error(std::string("tab watch: ") + e.what());
  }
  return OkStatus();
}

void TabWatchKeeper::hold(std::shared_ptr<ResponseStream> stream, std::function<void()> release) {
  if (!stream->write(kConnected)) {
    release();
    return;
  }
  uint64_t id;
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    id = shared_->nextID++;
    shared_->watches[id] = Watch{stream, std::move(release), Clock::now() + kCommentInterval};
  }
  shared_->changed.notify_all();
  // Runs on a server thread (or here, when the connection is already gone):
  // it only hands the release over to the keeper's thread.
  std::weak_ptr<Shared> weak = shared_;
  stream->onClose([weak, id] {
    auto shared = weak.lock();
    if (!shared) return;
    {
      std::lock_guard<std::mutex> lock(shared->mu);
      shared->ended.push_back(id);
    }
    shared->changed.notify_all();
  });
}

size_t TabWatchKeeper::held() {
  std::lock_guard<std::mutex> lock(shared_->mu);
  return shared_->watches.size();
}

void TabWatchKeeper::run() {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mu);
  while (!s.stopping) {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [id, w] : s.watches) next = std::min(next, w.due);
    s.changed.wait_until(lock, next, [&] { return s.stopping || !s.ended.empty(); });
    if (s.stopping) break;

    // Ended connections first: their claims go at once.
    std::vector<std::function<void()>> releases;
    for (uint64_t id : s.ended) {
      auto it = s.watches.find(id);
      if (it == s.watches.end()) continue;
      releases.push_back(std::move(it->second.release));
      s.watches.erase(it);
    }
    s.ended.clear();

    std::vector<std::pair<uint64_t, std::shared_ptr<ResponseStream>>> due;
    Clock::time_point now = Clock::now();
    for (auto& [id, w] : s.watches) {
      if (w.due > now) continue;
      due.emplace_back(id, w.stream);
      w.due = now + kCommentInterval;
    }

    lock.unlock();
    for (auto& release : releases) release();
    std::vector<uint64_t> failed;
    for (auto& [id, stream] : due) {
      if (!stream->write(kAlive)) failed.push_back(id);
    }
    lock.lock();
    // A failed write means the connection is gone; its close callback queues the
    // release as well, and whichever comes first runs it.
    for (uint64_t id : failed) s.ended.push_back(id);
  }
}
