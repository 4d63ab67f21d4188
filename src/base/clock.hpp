#pragma once
// Time source for every wait in the core. Production code uses RealClock; tests inject a
// ManualClock so that minutes of behaviour run in milliseconds.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace pexalo {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;
using SystemTime = std::chrono::system_clock::time_point;

class CancellationToken;

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic instant.
  virtual TimePoint now() const = 0;
  // Wall-clock instant.
  virtual SystemTime system_now() const = 0;

  // Blocks until `pred()` holds or `deadline` passes; `lock` guards what `pred` reads and is
  // the lock that `cv` is notified under. Returns pred() at the end.
  virtual bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                          TimePoint deadline, const std::function<bool()>& pred) = 0;

  bool wait_for(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, Duration d,
                const std::function<bool()>& pred) {
    return wait_until(cv, lock, deadline_after(d), pred);
  }

  // Sleeps for `d`. Returns false when `token` was cancelled before the time was up.
  virtual bool sleep_for(Duration d, const CancellationToken* token = nullptr);

  // now() + d without overflow: huge durations saturate at the largest instant.
  TimePoint deadline_after(Duration d) const;
};

class RealClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  SystemTime system_now() const override { return std::chrono::system_clock::now(); }
  bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                  const std::function<bool()>& pred) override;
};

// The process-wide real clock.
Clock& real_clock();

// A clock that only moves when told to. Blocked waiters notice an advance within about a
// millisecond of real time. With auto-advance on, a sleep or a timed wait whose condition is
// false moves the clock straight to its deadline instead of blocking.
class ManualClock final : public Clock {
 public:
  ManualClock();

  TimePoint now() const override;
  SystemTime system_now() const override;
  bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                  const std::function<bool()>& pred) override;
  bool sleep_for(Duration d, const CancellationToken* token = nullptr) override;

  void advance(Duration d);
  void set_auto_advance(bool on) { auto_advance_.store(on); }

  // Number of threads currently blocked in a timed wait or sleep on this clock.
  int waiters() const { return waiters_.load(); }
  // Blocks (in real time, up to `real_timeout`) until at least `n` threads wait on this clock.
  bool wait_for_waiters(int n, std::chrono::milliseconds real_timeout = std::chrono::milliseconds(5000)) const;

  // Every duration passed to sleep_for, in call order.
  std::vector<Duration> sleeps() const;

 private:
  std::atomic<int64_t> offset_ns_{0};
  std::atomic<bool> auto_advance_{false};
  std::atomic<int> waiters_{0};
  TimePoint base_;
  SystemTime system_base_;
  mutable std::mutex sleeps_mutex_;
  std::vector<Duration> sleeps_;
};

}  // namespace pexalo
