#pragma once
// Broadcast channel: publish never blocks; each subscriber has its own cursor over a ring of the
// last `capacity` items. A subscriber that falls behind is told how many items it missed
// (Lagged) and continues with the oldest item still held. A new subscriber sees only items
// published after it subscribed. Items that every subscriber has read are released at once, so
// memory follows the slowest reader, never the capacity alone.
//
// One thread can wait on several broadcasts at once: each of its receivers watches a shared
// BroadcastWaker, whose wait_for returns as soon as one of them has something to take.

#include <condition_variable>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/clock.hpp"

namespace pexalo {

enum class BroadcastStatus { Item, Lagged, Closed, Timeout };

template <class T>
struct BroadcastResult {
  BroadcastStatus status = BroadcastStatus::Closed;
  std::optional<T> item;
  uint64_t lagged = 0;  // items missed, for Lagged
};

// Woken by every publish and close of the broadcasts whose receivers watch it. A broadcast
// notifies its wakers under its own mutex; a waker never takes a broadcast's mutex under its own.
class BroadcastWaker {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      ++serial_;
    }
    cv_.notify_all();
  }

  // Returns at once when `ready()` answers true; otherwise once a watched broadcast publishes or
  // closes, or after `timeout` on `clock`. `ready` is called without the waker's mutex held.
  template <class Ready>
  void wait_for(Clock& clock, Duration timeout, Ready ready) {
    uint64_t seen = 0;
    {
      std::lock_guard lock(mutex_);
      seen = serial_;
    }
    if (ready()) return;
    std::unique_lock lock(mutex_);
    clock.wait_for(cv_, lock, timeout, [&] { return serial_ != seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  uint64_t serial_ = 0;
};

namespace detail {
template <class T>
struct BroadcastState {
  BroadcastState(size_t cap, Clock& c) : capacity(cap == 0 ? 1 : cap), clock(&c) {}
  std::mutex mutex;
  std::condition_variable_any cv;
  std::deque<T> ring;
  uint64_t first_seq = 0;  // sequence number of ring.front()
  uint64_t next_seq = 0;   // sequence number of the next published item
  size_t capacity;
  Clock* clock;
  size_t subscribers = 0;
  bool closed = false;
  uint64_t next_subscriber_id = 0;
  std::map<uint64_t, uint64_t> cursors;  // subscriber id -> next sequence it will read
  std::vector<std::weak_ptr<BroadcastWaker>> wakers;

  // Called with `mutex` held; allocates nothing.
  void notify_wakers() {
    for (const auto& w : wakers) {
      if (auto waker = w.lock()) waker->notify();
    }
  }

  // Drops items every subscriber has already read, so the ring holds only unread items.
  void trim() {
    uint64_t min_next = next_seq;
    for (auto& [id, next] : cursors) min_next = std::min(min_next, next);
    while (!ring.empty() && first_seq < min_next) {
      ring.pop_front();
      ++first_seq;
    }
  }
};
}  // namespace detail

template <class T>
class BroadcastReceiver {
 public:
  BroadcastReceiver() = default;
  BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> s, uint64_t id, uint64_t next)
      : s_(std::move(s)), id_(id), next_(next) {}
  BroadcastReceiver(BroadcastReceiver&& o) noexcept : s_(std::move(o.s_)), id_(o.id_), next_(o.next_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& o) noexcept {
    if (this != &o) {
      drop();
      s_ = std::move(o.s_);
      id_ = o.id_;
      next_ = o.next_;
    }
    return *this;
  }
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  ~BroadcastReceiver() { drop(); }

  bool valid() const { return s_ != nullptr; }

  BroadcastResult<T> recv_for(Duration timeout) {
    if (!s_) return {BroadcastStatus::Closed, std::nullopt, 0};
    std::unique_lock lock(s_->mutex);
    auto st = s_;
    st->clock->wait_for(st->cv, lock, timeout, [&] { return next_ < st->next_seq || st->closed; });
    return take();
  }

  BroadcastResult<T> try_recv() {
    if (!s_) return {BroadcastStatus::Closed, std::nullopt, 0};
    std::lock_guard lock(s_->mutex);
    return take();
  }

  // True when try_recv would answer an item or a lag (not a close).
  bool has_pending() const {
    if (!s_) return false;
    std::lock_guard lock(s_->mutex);
    return next_ < s_->next_seq;
  }

  // Lets `waker` be woken by every later publish and close of this receiver's broadcast; watching
  // twice is the same as once. The broadcast holds the waker weakly.
  void watch(const std::shared_ptr<BroadcastWaker>& waker) {
    if (!s_ || !waker) return;
    std::lock_guard lock(s_->mutex);
    std::erase_if(s_->wakers, [](const auto& w) { return w.expired(); });
    for (const auto& w : s_->wakers) {
      if (w.lock() == waker) return;
    }
    s_->wakers.push_back(waker);
  }

 private:
  BroadcastResult<T> take() {
    auto& st = *s_;
    if (next_ < st.first_seq) {
      const uint64_t missed = st.first_seq - next_;
      next_ = st.first_seq;
      st.cursors[id_] = next_;
      return {BroadcastStatus::Lagged, std::nullopt, missed};
    }
    if (next_ < st.next_seq) {
      const uint64_t seq = next_;
      ++next_;
      st.cursors[id_] = next_;
      // The last reader of an item takes it as it is (trim() releases it next); a reader that
      // others still have to follow takes a copy.
      T& held = st.ring[static_cast<size_t>(seq - st.first_seq)];
      const bool last_reader =
          std::all_of(st.cursors.begin(), st.cursors.end(), [seq](const auto& c) { return c.second > seq; });
      T item = last_reader ? std::move(held) : held;
      st.trim();
      return {BroadcastStatus::Item, std::move(item), 0};
    }
    if (st.closed) return {BroadcastStatus::Closed, std::nullopt, 0};
    return {BroadcastStatus::Timeout, std::nullopt, 0};
  }
  void drop() {
    if (!s_) return;
    auto st = std::move(s_);
    std::lock_guard lock(st->mutex);
    --st->subscribers;
    st->cursors.erase(id_);
    st->trim();
  }
  std::shared_ptr<detail::BroadcastState<T>> s_;
  uint64_t id_ = 0;
  uint64_t next_ = 0;
};

template <class T>
class Broadcast {
 public:
  explicit Broadcast(size_t capacity, Clock& clock = real_clock())
      : s_(std::make_shared<detail::BroadcastState<T>>(capacity, clock)) {}
  Broadcast(const Broadcast&) = delete;
  Broadcast& operator=(const Broadcast&) = delete;
  ~Broadcast() { close(); }

  // Never blocks. Returns the number of subscribers at the time of publishing (0: nobody heard it).
  size_t publish(T item) {
    size_t subs = 0;
    {
      std::lock_guard lock(s_->mutex);
      if (s_->closed) return 0;
      subs = s_->subscribers;
      if (subs == 0) return 0;
      s_->ring.push_back(std::move(item));
      ++s_->next_seq;
      while (s_->ring.size() > s_->capacity) {
        s_->ring.pop_front();
        ++s_->first_seq;
      }
      s_->notify_wakers();
    }
    s_->cv.notify_all();
    return subs;
  }

  BroadcastReceiver<T> subscribe() {
    std::lock_guard lock(s_->mutex);
    ++s_->subscribers;
    const uint64_t id = s_->next_subscriber_id++;
    s_->cursors[id] = s_->next_seq;
    return BroadcastReceiver<T>(s_, id, s_->next_seq);
  }

  size_t subscriber_count() const {
    std::lock_guard lock(s_->mutex);
    return s_->subscribers;
  }

  void close() {
    {
      std::lock_guard lock(s_->mutex);
      s_->closed = true;
      s_->notify_wakers();
    }
    s_->cv.notify_all();
  }

 private:
  std::shared_ptr<detail::BroadcastState<T>> s_;
};

}  // namespace pexalo
