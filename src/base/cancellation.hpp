#pragma once
// A shareable cancellation flag that also wakes sleepers waiting on it.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace pexalo {

class CancellationToken {
 public:
  CancellationToken() : state_(std::make_shared<State>()) {}

  void cancel() const {
    {
      std::lock_guard lock(state_->mutex);
      state_->cancelled.store(true);
    }
    state_->cv.notify_all();
  }
  bool is_cancelled() const { return state_->cancelled.load(); }

  // Used by Clock::sleep_for to wait on the token.
  std::mutex& mutex() const { return state_->mutex; }
  std::condition_variable_any& cv() const { return state_->cv; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace pexalo
