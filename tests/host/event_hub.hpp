#pragma once
// Fan-out of emitted events to the server-sent event streams of the test host. Each stream owns a
// subscription with its own queue; publish never blocks on a slow reader. A subscription sees only
// events published after it was made. close() wakes every reader, which then ends its stream.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pexalo {

// One event as it travels on the stream: the SSE event name and its data line.
struct StreamEvent {
  std::string name;
  std::string data;  // {"target": label or null, "payload": ...} as one line of JSON
};

// Formats one event as an SSE message ("event: …\ndata: …\n\n").
std::string format_sse(const StreamEvent& event);

class EventHub {
 public:
  class Subscription {
   public:
    enum class Status { Event, Timeout, Closed };
    // Waits up to `timeout` for the next event.
    Status next(std::chrono::milliseconds timeout, StreamEvent& out);

   private:
    friend class EventHub;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<StreamEvent> queue_;
    bool closed_ = false;
  };

  std::shared_ptr<Subscription> subscribe();
  void unsubscribe(const std::shared_ptr<Subscription>& subscription);
  void publish(const StreamEvent& event);
  size_t subscriber_count() const;
  void close();

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Subscription>> subscriptions_;
  bool closed_ = false;
};

}  // namespace pexalo
