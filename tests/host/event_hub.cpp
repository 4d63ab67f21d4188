/*
 * Copies each published event into the queue of every current subscription, from which a reader
 * takes them in order through next(). One mutex guards the hub's list and closed flag, another
 * each subscription's queue and flag, and no method here holds both at once.
 */
#include "event_hub.hpp"

#include <algorithm>

namespace pexalo {

std::string format_sse(const StreamEvent& event) {
  std::string out;
  // The 16 covers the fixed text: 7 for "event: ", 7 for the line break with "data: " and 2 for
  // the closing blank line.
  out.reserve(event.name.size() + event.data.size() + 16);
  out += "event: ";
  out += event.name;
  out += "\ndata: ";
  out += event.data;
  out += "\n\n";
  return out;
}

EventHub::Subscription::Status EventHub::Subscription::next(std::chrono::milliseconds timeout, StreamEvent& out) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [this] { return closed_ || !queue_.empty(); })) return Status::Timeout;
  // Events queued before the close are still handed out; Closed comes only once the queue is
  // drained.
  if (queue_.empty()) return Status::Closed;
  out = std::move(queue_.front());
  queue_.pop_front();
  return Status::Event;
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
  auto sub = std::make_shared<Subscription>();
  std::lock_guard lock(mutex_);
  if (closed_) {
    sub->closed_ = true;
  } else {
    subscriptions_.push_back(sub);
  }
  return sub;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
  std::lock_guard lock(mutex_);
  std::erase(subscriptions_, subscription);
}

void EventHub::publish(const StreamEvent& event) {
  std::vector<std::shared_ptr<Subscription>> subs;
  {
    std::lock_guard lock(mutex_);
    // The copied pointers keep each subscription alive after the lock is released, even if it is
    // unsubscribed meanwhile.
    subs = subscriptions_;
  }
  for (auto& s : subs) {
    {
      std::lock_guard lock(s->mutex_);
      if (s->closed_) continue;
      s->queue_.push_back(event);
    }
    s->cv_.notify_one();
  }
}

size_t EventHub::subscriber_count() const {
  std::lock_guard lock(mutex_);
  return subscriptions_.size();
}

void EventHub::close() {
  std::vector<std::shared_ptr<Subscription>> subs;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    subs.swap(subscriptions_);
  }
  for (auto& s : subs) {
    {
      std::lock_guard lock(s->mutex_);
      s->closed_ = true;
    }
    s->cv_.notify_all();
  }
}

}  // namespace pexalo
