/*
 * Implements time reading, timed waits and sleeps over one virtual wait_until. The relative forms
 * turn a duration into a deadline and call wait_until, so a clock has to supply just that
 * primitive and its two time sources. The manual clock keeps a single atomic offset that both of
 * its time readings add to a fixed start, and its waits watch that offset.
 */
#include "base/clock.hpp"

#include <thread>

#include "base/cancellation.hpp"

namespace pexalo {

TimePoint Clock::deadline_after(Duration d) const {
  const TimePoint n = now();
  if (d <= Duration::zero()) return n;
  // Tests the room left before adding, since n + d could overflow. With n at 24 h and d at
  // Duration::max(), d exceeds max() - n and the result is TimePoint::max().
  if (d > TimePoint::max() - n) return TimePoint::max();
  return n + d;
}

bool Clock::sleep_for(Duration d, const CancellationToken* token) {
  if (token) {
    std::unique_lock lock(token->mutex());
    // Waiting on the token's own cv and mutex lets a cancellation end the sleep early.
    wait_for(token->cv(), lock, d, [token] { return token->is_cancelled(); });
    return !token->is_cancelled();
  }
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // Nothing notifies this local cv and the predicate stays false, so a spurious wake-up cannot
  // shorten the sleep.
  wait_for(cv, lock, d, [] { return false; });
  return true;
}

bool RealClock::wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                           const std::function<bool()>& pred) {
  return cv.wait_until(lock, deadline, pred);
}

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

ManualClock::ManualClock()
    : base_(TimePoint{} + std::chrono::hours(24)),
      system_base_(std::chrono::sys_days(std::chrono::year{2026} / 1 / 1)) {}

TimePoint ManualClock::now() const { return base_ + std::chrono::nanoseconds(offset_ns_.load()); }

SystemTime ManualClock::system_now() const {
  return system_base_ + std::chrono::duration_cast<SystemTime::duration>(std::chrono::nanoseconds(offset_ns_.load()));
}

void ManualClock::advance(Duration d) {
  if (d > Duration::zero()) offset_ns_.fetch_add(d.count());
}

bool ManualClock::wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                             const std::function<bool()>& pred) {
  if (pred()) return true;
  if (auto_advance_.load()) {
    // Give other threads a brief real-time chance to satisfy the condition first.
    cv.wait_for(lock, std::chrono::milliseconds(1), pred);
    if (pred()) return true;
    const TimePoint n = now();
    // Adds just the distance still left, as another thread may have advanced the clock during the
    // real wait.
    if (deadline > n) advance(deadline - n);
    return pred();
  }
  waiters_.fetch_add(1);
  while (!pred() && now() < deadline) {
    // advance() does not notify cv, so the offset is polled every real millisecond.
    cv.wait_for(lock, std::chrono::milliseconds(1));
  }
  waiters_.fetch_sub(1);
  return pred();
}

bool ManualClock::sleep_for(Duration d, const CancellationToken* token) {
  {
    std::lock_guard lock(sleeps_mutex_);
    sleeps_.push_back(d);
  }
  if (auto_advance_.load()) {
    if (token && token->is_cancelled()) return false;
    advance(d);
    return !(token && token->is_cancelled());
  }
  // The base version comes back through the virtual wait_until, so this sleep counts in waiters().
  return Clock::sleep_for(d, token);
}

bool ManualClock::wait_for_waiters(int n, std::chrono::milliseconds real_timeout) const {
  const auto end = std::chrono::steady_clock::now() + real_timeout;
  while (waiters_.load() < n) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

std::vector<Duration> ManualClock::sleeps() const {
  std::lock_guard lock(sleeps_mutex_);
  return sleeps_;
}

}  // namespace pexalo
