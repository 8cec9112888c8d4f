// The answer a handler builds: status, headers and either a whole body or a
// stream. A streamed answer (downloads, event streams held open for hours) is
// written piece by piece from any thread through a ResponseStream; its head goes
// out as soon as the stream starts, and a slow reader slows the writer down
// instead of filling memory.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"

class ResponseStream {
 public:
  // Sends `data` as the next piece of the answer. Waits while more than a few
  // hundred KiB are still unsent; false once the connection is gone (the reader
  // went away or the server is ending). Never call it from a server thread.
  bool write(std::string_view data);
  // Ends the answer; the connection can then carry the next request.
  void finish();
  // Ends the answer early: the connection closes, so the reader sees it cut.
  void abort();
  // Whether the connection is gone or the answer ended.
  bool closed() const;
  // Runs `fn` once when the connection ends before the answer did (at once if it
  // already has). Runs on a server thread: it must not block.
  void onClose(std::function<void()> fn);

  // The server's side.
  struct Pending {
    std::string data;
    bool finished = false;
    bool aborted = false;
  };
  void attach(std::function<void()> wake);  // `wake` is called whenever there is work
  Pending take();                           // everything queued so far
  void sent(size_t bytes);                  // that much of what was taken is out
  void connectionEnded();                   // the peer or the server closed

 private:
  void wakeLocked(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mu_;
  std::condition_variable roomFreed_;
  std::function<void()> wake_;
  std::string queued_;
  size_t unsent_ = 0;  // queued plus taken but not yet written
  bool finished_ = false, aborted_ = false, gone_ = false;
  std::vector<std::function<void()>> onClose_;
};

struct Response {
  int status = 200;
  HeaderList headers;
  std::string body;
  std::shared_ptr<ResponseStream> stream;  // set by startStream
  std::function<void()> streamStarted;     // the server's hook: the head may go out now

  // Replaces any earlier value of the header.
  void set(const std::string& name, const std::string& value);
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  // The connection closes after this answer (also set by a "Connection: close" header).
  bool closesConnection() const;

  // Turns this answer into a stream (chunked) and sends its head; status and
  // headers must be final before the call.
  std::shared_ptr<ResponseStream> startStream();
};
