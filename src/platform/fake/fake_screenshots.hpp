#pragma once
// Scripted screenshots for tests and the test host.
// - FakeScreenImageSource: windows of processes and the images a grab answers (the screen's under
//   nullopt), or a scripted error; grabs are recorded.
// - FakeScreenshotService: each capture answers the next scripted result (no path when none is
//   left) after running the test's hook (what happens while the user selects); captures are
//   counted.

#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/screenshots.hpp"

namespace pexalo {

class FakeScreenImageSource final : public ScreenImageSource {
 public:
  void set_window(uint32_t pid, uint32_t window) {
    std::lock_guard lock(mutex_);
    windows_[pid] = window;
  }
  void set_image(std::optional<uint32_t> window, IconImage image) {
    std::lock_guard lock(mutex_);
    images_[window] = std::move(image);
  }
  void fail(std::string error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }
  std::vector<std::optional<uint32_t>> grabs() const {
    std::lock_guard lock(mutex_);
    return grabs_;
  }

  std::expected<std::optional<uint32_t>, std::string> window_of_pid(uint32_t pid) override {
    std::lock_guard lock(mutex_);
    if (error_) return std::unexpected(*error_);
    auto it = windows_.find(pid);
    if (it == windows_.end()) return std::optional<uint32_t>{};
    return std::optional<uint32_t>{it->second};
  }
  std::expected<IconImage, std::string> grab(std::optional<uint32_t> window) override {
    std::lock_guard lock(mutex_);
    grabs_.push_back(window);
    if (error_) return std::unexpected(*error_);
    auto it = images_.find(window);
    if (it == images_.end()) return std::unexpected(std::string("nothing to read"));
    return it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<uint32_t, uint32_t> windows_;
  std::map<std::optional<uint32_t>, IconImage> images_;
  std::optional<std::string> error_;
  std::vector<std::optional<uint32_t>> grabs_;
};

class FakeScreenshotService final : public ScreenshotService {
 public:
  void push_result(CaptureResult result) {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
  }
  // Runs inside the next captures, before they answer (a throw escapes the capture).
  void on_capture(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  int captures() const {
    std::lock_guard lock(mutex_);
    return captures_;
  }
  std::vector<std::optional<uint32_t>> silent_pids() const {
    std::lock_guard lock(mutex_);
    return silent_pids_;
  }

  CaptureResult capture_native() override { return next(); }
  CaptureResult capture_silent(std::optional<uint32_t> pid) override {
    {
      std::lock_guard lock(mutex_);
      silent_pids_.push_back(pid);
    }
    return next();
  }

 private:
  CaptureResult next() {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      ++captures_;
      hook = hook_;
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    if (results_.empty()) return std::optional<std::string>{};
    CaptureResult r = std::move(results_.front());
    results_.pop_front();
    return r;
  }

  mutable std::mutex mutex_;
  std::deque<CaptureResult> results_;
  std::function<void()> hook_;
  int captures_ = 0;
  std::vector<std::optional<uint32_t>> silent_pids_;
};

}  // namespace pexalo
