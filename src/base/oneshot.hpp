/*
 * Passes a single value between threads through a state that both ends own jointly. The sender
 * stores the value or marks itself gone, then wakes the receiver, which waits for either event.
 * Each end lets go of the state when it is destroyed or assigned over, and the flags tell the
 * other side. Both ends can be moved but not copied.
 */
#pragma once
// One-shot channel: at most one value travels from the sender to the receiver. The receiver sees
// Closed when the sender is dropped without sending.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "base/channel.hpp"
#include "base/clock.hpp"

namespace pexalo {

namespace detail {
template <class T>
struct OneShotState {
  explicit OneShotState(Clock& c) : clock(&c) {}
  std::mutex mutex;
  std::condition_variable_any cv;
  std::optional<T> value;
  // Set by a successful send as well as by a drop, so a receiver must look at `value` first.
  bool sender_gone = false;
  bool receiver_gone = false;
  // Not owned: the clock must outlive every recv_for on this channel.
  Clock* clock;
};
}  // namespace detail

template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> s) : s_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& o) noexcept {
    if (this != &o) {
      // The old channel is closed first, so a receiver waiting on it wakes with Closed.
      drop();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~OneShotSender() { drop(); }

  // Returns false when the receiver is gone or the value was already sent.
  bool send(T value) {
    if (!s_) return false;
    // Taking the state out spends the sender whatever the outcome: a second send returns false and
    // the destructor has nothing left to do.
    auto st = std::move(s_);
    bool ok = false;
    {
      std::lock_guard lock(st->mutex);
      if (!st->receiver_gone && !st->value) {
        st->value = std::move(value);
        ok = true;
      }
      st->sender_gone = true;
    }
    st->cv.notify_all();
    return ok;
  }
  bool valid() const { return s_ != nullptr; }

 private:
  void drop() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      s_->sender_gone = true;
    }
    s_->cv.notify_all();
    s_.reset();
  }
  std::shared_ptr<detail::OneShotState<T>> s_;
};

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> s) : s_(std::move(s)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& o) noexcept {
    if (this != &o) {
      drop();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~OneShotReceiver() { drop(); }

  RecvResult<T> recv_for(Duration timeout) {
    if (!s_) return {RecvStatus::Closed, std::nullopt};
    std::unique_lock lock(s_->mutex);
    auto st = s_;
    st->clock->wait_for(st->cv, lock, timeout, [&] { return st->value.has_value() || st->sender_gone; });
    if (st->value) {
      RecvResult<T> r{RecvStatus::Item, std::move(st->value)};
      // A moved-from optional still reports a value, so without the reset the next call would
      // return an empty shell as an Item. With it, the next call finds `sender_gone` set and
      // returns Closed.
      st->value.reset();
      return r;
    }
    return {st->sender_gone ? RecvStatus::Closed : RecvStatus::Timeout, std::nullopt};
  }

  RecvResult<T> recv() {
    if (!s_) return {RecvStatus::Closed, std::nullopt};
    std::unique_lock lock(s_->mutex);
    auto st = s_;
    // Waits without a time limit and without the clock; only a value or the sender's end wakes it
    // for good.
    st->cv.wait(lock, [&] { return st->value.has_value() || st->sender_gone; });
    if (st->value) {
      RecvResult<T> r{RecvStatus::Item, std::move(st->value)};
      st->value.reset();
      return r;
    }
    return {RecvStatus::Closed, std::nullopt};
  }
  bool valid() const { return s_ != nullptr; }

 private:
  void drop() {
    if (!s_) return;
    auto st = std::move(s_);
    // Declared after `st`, so the mutex is unlocked before the last reference can destroy it. No
    // notify is needed, as the sender never waits.
    std::lock_guard lock(st->mutex);
    st->receiver_gone = true;
  }
  std::shared_ptr<detail::OneShotState<T>> s_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot(Clock& clock = real_clock()) {
  auto state = std::make_shared<detail::OneShotState<T>>(clock);
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace pexalo
