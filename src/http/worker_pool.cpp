/*
 * Runs posted tasks on a fixed set of threads that share one Queue. post appends a task under the
 * mutex and wakes one thread. release marks the queue released and detaches the threads, which
 * finish the queued tasks and then return.
 */
#include "http/worker_pool.h"

#include <system_error>

WorkerPool::~WorkerPool() {
  release();
}

Status WorkerPool::start(int count) {
  for (int i = 0; i < count; ++i) {
    try {
      // Each thread gets its own copy of the shared_ptr, so the Queue stays alive after the pool
      // is gone.
      threads_.emplace_back(run, queue_);
    } catch (const std::system_error& e) {
      return Error(std::string("start worker thread: ") + e.what());
    }
  }
  return OkStatus();
}

void WorkerPool::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(queue_->mu);
  queue_->tasks.push_back(std::move(task));
  queue_->ready.notify_one();
}

void WorkerPool::release() {
  {
    std::lock_guard<std::mutex> lock(queue_->mu);
    queue_->released = true;
    queue_->ready.notify_all();
  }
  for (std::thread& t : threads_) t.detach();
  threads_.clear();
}

void WorkerPool::run(std::shared_ptr<Queue> queue) {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(queue->mu);
      queue->ready.wait(lock, [&] { return queue->released || !queue->tasks.empty(); });
      // The wait only ends with an empty queue once released is set, so tasks queued before
      // release still run.
      if (queue->tasks.empty()) return;
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
    }
    task();
  }
}
