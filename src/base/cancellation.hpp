#pragma once
// A shareable cancellation flag that also wakes sleepers waiting on it. A token may pass its
// cancellation on to others (propagate_to), so that one wait can end for either of two reasons,
// for example "monitoring stopped" or "the process is ending".

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace pexalo {

class CancellationToken {
 public:
  CancellationToken() : state_(std::make_shared<State>()) {}

  void cancel() const {
    std::vector<std::weak_ptr<State>> followers;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->cancelled.exchange(true)) return;
      followers.swap(state_->followers);
    }
    state_->cv.notify_all();
    for (auto& weak : followers) {
      if (auto follower = weak.lock()) CancellationToken(std::move(follower)).cancel();
    }
  }
  bool is_cancelled() const { return state_->cancelled.load(); }

  // From now on, cancelling this token cancels `other` too (at once when this one is cancelled
  // already). `other` is held weakly: a follower that nobody keeps is simply forgotten.
  void propagate_to(const CancellationToken& other) const {
    if (other.state_ == state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->cancelled.load()) {
        std::erase_if(state_->followers, [](const std::weak_ptr<State>& w) { return w.expired(); });
        state_->followers.push_back(other.state_);
        return;
      }
    }
    other.cancel();
  }

  // Used by Clock::sleep_for to wait on the token.
  std::mutex& mutex() const { return state_->mutex; }
  std::condition_variable_any& cv() const { return state_->cv; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::atomic<bool> cancelled{false};
    std::vector<std::weak_ptr<State>> followers;  // under `mutex`
  };
  explicit CancellationToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace pexalo
