#pragma once
// A scripted desktop for tests and the test host: the application in front, the running ones,
// the window owners, icons and process start times are set by the test; icon requests are
// counted per process id.

#include <map>
#include <mutex>

#include "platform/applications.hpp"

namespace pexalo {

class FakeApplicationSource final : public ApplicationSource {
 public:
  static constexpr uint32_t kOwnPid = 4242;

  std::expected<std::optional<DesktopApplication>, std::string> frontmost_application() override {
    std::lock_guard lock(mutex_);
    if (error_) return std::unexpected(*error_);
    return frontmost_;
  }
  std::expected<std::vector<DesktopApplication>, std::string> running_applications() override {
    std::lock_guard lock(mutex_);
    if (error_) return std::unexpected(*error_);
    return running_;
  }
  std::vector<int64_t> window_owners() override {
    std::lock_guard lock(mutex_);
    return owners_;
  }
  std::optional<IconImage> application_icon(uint32_t pid) override {
    std::lock_guard lock(mutex_);
    ++icon_requests_[pid];
    auto it = icons_.find(pid);
    if (it == icons_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<uint64_t> process_start_time(uint32_t pid) override {
    std::lock_guard lock(mutex_);
    auto it = start_times_.find(pid);
    if (it == start_times_.end()) return std::nullopt;
    return it->second;
  }
  uint32_t own_pid() override { return kOwnPid; }

  void set_frontmost(std::optional<DesktopApplication> app) {
    std::lock_guard lock(mutex_);
    frontmost_ = std::move(app);
  }
  void set_running(std::vector<DesktopApplication> apps) {
    std::lock_guard lock(mutex_);
    running_ = std::move(apps);
  }
  void set_window_owners(std::vector<int64_t> owners) {
    std::lock_guard lock(mutex_);
    owners_ = std::move(owners);
  }
  // A running process: its start time and icon (nullopt: it has none).
  void set_process(uint32_t pid, uint64_t start_time, std::optional<IconImage> icon) {
    std::lock_guard lock(mutex_);
    start_times_[pid] = start_time;
    if (icon) {
      icons_[pid] = std::move(*icon);
    } else {
      icons_.erase(pid);
    }
  }
  // The process ends: no start time and no icon any more.
  void end_process(uint32_t pid) {
    std::lock_guard lock(mutex_);
    start_times_.erase(pid);
    icons_.erase(pid);
  }
  // Every later frontmost/running query fails with `error` (nullopt: answer again).
  void fail(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }
  int icon_requests(uint32_t pid) const {
    std::lock_guard lock(mutex_);
    auto it = icon_requests_.find(pid);
    return it == icon_requests_.end() ? 0 : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<DesktopApplication> frontmost_;
  std::vector<DesktopApplication> running_;
  std::vector<int64_t> owners_;
  std::map<uint32_t, IconImage> icons_;
  std::map<uint32_t, uint64_t> start_times_;
  std::map<uint32_t, int> icon_requests_;
  std::optional<std::string> error_;
};

}  // namespace pexalo
