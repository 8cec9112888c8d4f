#include "http/response.h"

namespace {
// How much may wait unsent before a writer is held back.
constexpr size_t kHighWater = 256 * 1024;
}  // namespace

bool ResponseStream::write(std::string_view data) {
  std::unique_lock<std::mutex> lock(mu_);
  roomFreed_.wait(lock, [&] { return gone_ || finished_ || aborted_ || unsent_ < kHighWater; });
  if (gone_ || finished_ || aborted_) return false;
  queued_.append(data);
  unsent_ += data.size();
  wakeLocked(lock);
  return true;
}

void ResponseStream::finish() {
  std::unique_lock<std::mutex> lock(mu_);
  if (finished_ || aborted_) return;
  finished_ = true;
  wakeLocked(lock);
}

void ResponseStream::abort() {
  std::unique_lock<std::mutex> lock(mu_);
  if (finished_ || aborted_) return;
  aborted_ = true;
  wakeLocked(lock);
}

bool ResponseStream::closed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return gone_ || finished_ || aborted_;
}

void ResponseStream::onClose(std::function<void()> fn) {
  std::unique_lock<std::mutex> lock(mu_);
  if (gone_) {
    lock.unlock();
    fn();
    return;
  }
  onClose_.push_back(std::move(fn));
}

void ResponseStream::wakeLocked(std::unique_lock<std::mutex>& lock) {
  std::function<void()> wake = wake_;
  lock.unlock();
  if (wake) wake();
}

void ResponseStream::attach(std::function<void()> wake) {
  std::unique_lock<std::mutex> lock(mu_);
  wake_ = std::move(wake);
  wakeLocked(lock);
}

ResponseStream::Pending ResponseStream::take() {
  std::lock_guard<std::mutex> lock(mu_);
  Pending p;
  p.data.swap(queued_);
  p.finished = finished_;
  p.aborted = aborted_;
  return p;
}

void ResponseStream::sent(size_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  unsent_ -= std::min(bytes, unsent_);
  roomFreed_.notify_all();
}

void ResponseStream::connectionEnded() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (gone_) return;
    gone_ = true;
    wake_ = nullptr;
    if (!finished_ && !aborted_) callbacks.swap(onClose_);
    onClose_.clear();
    roomFreed_.notify_all();
  }
  for (auto& fn : callbacks) fn();
}

void Response::set(const std::string& name, const std::string& value) {
  std::erase_if(headers, [&](const auto& h) { return equalsIgnoringCase(h.first, name); });
  headers.emplace_back(name, value);
}

std::string Response::get(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (equalsIgnoringCase(k, name)) return v;
  }
  return std::string();
}

bool Response::has(std::string_view name) const {
  for (const auto& h : headers) {
    if (equalsIgnoringCase(h.first, name)) return true;
  }
  return false;
}

bool Response::closesConnection() const {
  return equalsIgnoringCase(get("Connection"), "close");
}

std::shared_ptr<ResponseStream> Response::startStream() {
  stream = std::make_shared<ResponseStream>();
  if (streamStarted) streamStarted();
  return stream;
}
