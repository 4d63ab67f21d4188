#pragma once
// Scripted microphone-use detection for tests and the test host. One control answers for every
// detector its factory makes: the answer is set by the test (in use by these processes, free, or
// a failed pass) and holds until changed. The control counts detectors made and passes run, and
// can make detector creation fail.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "platform/mic_detector.hpp"

namespace pexalo {

class FakeMicDetectorControl : public std::enable_shared_from_this<FakeMicDetectorControl> {
 public:
  explicit FakeMicDetectorControl(Clock& clock = real_clock()) : clock_(clock) {}

  // The answer of every later pass.
  void set_in_use(std::vector<ProcessInfo> processes) {
    std::lock_guard lock(mutex_);
    error_.reset();
    processes_ = std::move(processes);
  }
  void set_free() { set_in_use({}); }
  void set_error(std::string error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }
  // Answers used once each, before the standing answer (empty processes: free).
  void queue(std::vector<ProcessInfo> processes) {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(processes));
  }
  // Makes the factory fail with `error` (nullopt: succeed again).
  void fail_creation(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    creation_error_ = std::move(error);
  }

  // Runs inside every later pass, before it answers (e.g. to act while a pass is under way).
  void set_pass_hook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    pass_hook_ = std::move(hook);
  }

  int detectors_made() const {
    std::lock_guard lock(mutex_);
    return made_;
  }
  int passes() const {
    std::lock_guard lock(mutex_);
    return passes_;
  }

  MicDetectorFactory factory() {
    auto self = shared_from_this();
    return [self]() -> std::expected<std::unique_ptr<MicDetector>, std::string> {
      std::lock_guard lock(self->mutex_);
      if (self->creation_error_) return std::unexpected(*self->creation_error_);
      ++self->made_;
      return std::make_unique<Detector>(self);
    };
  }

  std::expected<MicUsageState, std::string> pass() {
    const SystemTime now = clock_.system_now();
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = pass_hook_;
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    ++passes_;
    std::vector<ProcessInfo> processes;
    if (!queued_.empty()) {
      processes = std::move(queued_.front());
      queued_.pop_front();
    } else if (error_) {
      return std::unexpected(*error_);
    } else {
      processes = processes_;
    }
    MicUsageState state = idle_mic_usage_state(now);
    state.is_in_use = !processes.empty();
    state.using_processes = std::move(processes);
    return state;
  }

 private:
  class Detector final : public MicDetector {
   public:
    explicit Detector(std::shared_ptr<FakeMicDetectorControl> control) : control_(std::move(control)) {}
    std::expected<MicUsageState, std::string> check_mic_usage() override { return control_->pass(); }
    std::string detector_name() const override { return "Fake Detector"; }

   private:
    std::shared_ptr<FakeMicDetectorControl> control_;
  };

  Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<ProcessInfo> processes_;
  std::deque<std::vector<ProcessInfo>> queued_;
  std::optional<std::string> error_;
  std::optional<std::string> creation_error_;
  std::function<void()> pass_hook_;
  int made_ = 0;
  int passes_ = 0;
};

}  // namespace pexalo
