#pragma once
// Bounded multi-producer single-consumer channel. The channel closes for the receiver when the
// last Sender is gone (or close() is called); the receiver still drains every queued item before
// it sees "closed". Sends fail once the Receiver is gone.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "base/clock.hpp"

namespace pexalo {

enum class SendStatus { Ok, Timeout, Closed, Full };
enum class RecvStatus { Item, Timeout, Closed };

template <class T>
struct RecvResult {
  RecvStatus status = RecvStatus::Closed;
  std::optional<T> item;
  explicit operator bool() const { return status == RecvStatus::Item; }
};

namespace detail {
template <class T>
struct ChannelState {
  ChannelState(size_t cap, Clock& c) : capacity(cap == 0 ? 1 : cap), clock(&c) {}
  std::mutex mutex;
  std::condition_variable_any not_empty;
  std::condition_variable_any not_full;
  std::deque<T> queue;
  size_t capacity;
  Clock* clock;
  size_t senders = 0;
  bool receiver_alive = true;
  bool closed = false;  // explicit close, or all senders gone

  bool send_closed() const { return closed || !receiver_alive; }
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
  Sender(const Sender& o) : s_(o.s_) { attach(); }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { detach(); }

  bool valid() const { return s_ != nullptr; }

  // Waits while the channel is full, up to `timeout` on the channel's clock.
  SendStatus send_for(T item, Duration timeout) { return send_or_keep_for(item, timeout); }

  // As send_for, but `item` is moved into the channel only when the answer is Ok: on Timeout or
  // Closed the caller still holds it as it was.
  SendStatus send_or_keep_for(T& item, Duration timeout) {
    if (!s_) return SendStatus::Closed;
    std::unique_lock lock(s_->mutex);
    auto st = s_;
    const bool ready = st->clock->wait_for(st->not_full, lock, timeout, [&] {
      return st->send_closed() || st->queue.size() < st->capacity;
    });
    if (st->send_closed()) return SendStatus::Closed;
    if (!ready) return SendStatus::Timeout;
    st->queue.push_back(std::move(item));
    lock.unlock();
    st->not_empty.notify_one();
    return SendStatus::Ok;
  }

  // Waits as long as needed for room.
  SendStatus send(T item) { return send_or_keep(item); }

  // As send, but `item` is moved into the channel only when the answer is Ok.
  SendStatus send_or_keep(T& item) {
    if (!s_) return SendStatus::Closed;
    std::unique_lock lock(s_->mutex);
    auto st = s_;
    st->not_full.wait(lock, [&] { return st->send_closed() || st->queue.size() < st->capacity; });
    if (st->send_closed()) return SendStatus::Closed;
    st->queue.push_back(std::move(item));
    lock.unlock();
    st->not_empty.notify_one();
    return SendStatus::Ok;
  }

  SendStatus try_send(T item) {
    if (!s_) return SendStatus::Closed;
    std::unique_lock lock(s_->mutex);
    if (s_->send_closed()) return SendStatus::Closed;
    if (s_->queue.size() >= s_->capacity) return SendStatus::Full;
    s_->queue.push_back(std::move(item));
    lock.unlock();
    s_->not_empty.notify_one();
    return SendStatus::Ok;
  }

  bool is_closed() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mutex);
    return s_->send_closed();
  }

  // Drops this sender; the channel closes when no sender is left.
  void reset() {
    detach();
    s_.reset();
  }

 private:
  void attach() {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    ++s_->senders;
  }
  void detach() {
    if (!s_) return;
    bool last = false;
    {
      std::lock_guard lock(s_->mutex);
      last = --s_->senders == 0;
      if (last) s_->closed = true;
    }
    if (last) s_->not_empty.notify_all();
  }
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      drop();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { drop(); }

  bool valid() const { return s_ != nullptr; }

  RecvResult<T> recv_for(Duration timeout) {
    if (!s_) return {RecvStatus::Closed, std::nullopt};
    std::unique_lock lock(s_->mutex);
    auto st = s_;
    st->clock->wait_for(st->not_empty, lock, timeout, [&] { return !st->queue.empty() || st->closed; });
    return take(lock);
  }

  // Waits as long as needed: an item, or Closed once the channel is closed and drained.
  RecvResult<T> recv() {
    if (!s_) return {RecvStatus::Closed, std::nullopt};
    std::unique_lock lock(s_->mutex);
    auto st = s_;
    st->not_empty.wait(lock, [&] { return !st->queue.empty() || st->closed; });
    return take(lock);
  }

  // Waits until an item is queued (Item; nothing is taken), the channel is closed and drained
  // (Closed), or `timeout` passes on the channel's clock (Timeout).
  RecvStatus wait_ready(Duration timeout) {
    if (!s_) return RecvStatus::Closed;
    std::unique_lock lock(s_->mutex);
    auto st = s_;
    st->clock->wait_for(st->not_empty, lock, timeout, [&] { return !st->queue.empty() || st->closed; });
    if (!st->queue.empty()) return RecvStatus::Item;
    return st->closed ? RecvStatus::Closed : RecvStatus::Timeout;
  }

  RecvResult<T> try_recv() {
    if (!s_) return {RecvStatus::Closed, std::nullopt};
    std::unique_lock lock(s_->mutex);
    return take(lock);
  }

  size_t size() const {
    if (!s_) return 0;
    std::lock_guard lock(s_->mutex);
    return s_->queue.size();
  }

  // Closes the channel for senders; queued items stay receivable.
  void close() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      s_->closed = true;
    }
    s_->not_full.notify_all();
    s_->not_empty.notify_all();
  }

 private:
  RecvResult<T> take(std::unique_lock<std::mutex>& lock) {
    auto st = s_;
    if (!st->queue.empty()) {
      T item = std::move(st->queue.front());
      st->queue.pop_front();
      lock.unlock();
      st->not_full.notify_one();
      return {RecvStatus::Item, std::move(item)};
    }
    return {st->closed ? RecvStatus::Closed : RecvStatus::Timeout, std::nullopt};
  }
  void drop() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      s_->receiver_alive = false;
    }
    s_->not_full.notify_all();
    s_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity, Clock& clock = real_clock()) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity, clock);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace pexalo
