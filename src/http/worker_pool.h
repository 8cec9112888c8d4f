// A fixed set of threads that run handlers, which may block (the Store's mutex,
// child processes). All threads start together; none is created later.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "util/result.h"

class WorkerPool {
 public:
  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;

  // Starts `count` threads. An error when the system refuses one (those started stay).
  Status start(int count);
  // Queues `task` for the next free thread.
  void post(std::function<void()> task);
  // Lets the threads end once the queue is empty; does not wait for them, since
  // a handler may still be blocked (the process is ending).
  void release();

 private:
  // Shared with the threads, which may outlive the pool while a handler blocks.
  struct Queue {
    std::mutex mu;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    bool released = false;
  };
  static void run(std::shared_ptr<Queue> queue);

  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::vector<std::thread> threads_;
};
