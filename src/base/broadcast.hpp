#pragma once
// Broadcast channel: publish never blocks; each subscriber has its own cursor over a ring of the
// last `capacity` items. A subscriber that falls behind is told how many items it missed
// (Lagged) and continues with the oldest item still held. A new subscriber sees only items
// published after it subscribed.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.hpp"

namespace pexalo {

enum class BroadcastStatus { Item, Lagged, Closed, Timeout };

template <class T>
struct BroadcastResult {
  BroadcastStatus status = BroadcastStatus::Closed;
  std::optional<T> item;
  uint64_t lagged = 0;  // items missed, for Lagged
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
};
}  // namespace detail

template <class T>
class BroadcastReceiver {
 public:
  BroadcastReceiver() = default;
  BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> s, uint64_t next) : s_(std::move(s)), next_(next) {}
  BroadcastReceiver(BroadcastReceiver&& o) noexcept : s_(std::move(o.s_)), next_(o.next_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& o) noexcept {
    if (this != &o) {
      drop();
      s_ = std::move(o.s_);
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

 private:
  BroadcastResult<T> take() {
    auto& st = *s_;
    if (next_ < st.first_seq) {
      const uint64_t missed = st.first_seq - next_;
      next_ = st.first_seq;
      return {BroadcastStatus::Lagged, std::nullopt, missed};
    }
    if (next_ < st.next_seq) {
      T item = st.ring[static_cast<size_t>(next_ - st.first_seq)];
      ++next_;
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
  }
  std::shared_ptr<detail::BroadcastState<T>> s_;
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
    }
    s_->cv.notify_all();
    return subs;
  }

  BroadcastReceiver<T> subscribe() {
    std::lock_guard lock(s_->mutex);
    ++s_->subscribers;
    return BroadcastReceiver<T>(s_, s_->next_seq);
  }

  size_t subscriber_count() const {
    std::lock_guard lock(s_->mutex);
    return s_->subscribers;
  }

  void close() {
    {
      std::lock_guard lock(s_->mutex);
      s_->closed = true;
    }
    s_->cv.notify_all();
  }

 private:
  std::shared_ptr<detail::BroadcastState<T>> s_;
};

}  // namespace pexalo
