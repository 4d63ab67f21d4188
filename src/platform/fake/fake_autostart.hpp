#pragma once
// Scripted launch-at-login for tests: records every call ("is_enabled", "enable", "disable"),
// keeps the registration flag, and fails the operations it is told to fail.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/autostart.hpp"

namespace pexalo {

class FakeAutostart final : public Autostart {
 public:
  std::expected<bool, std::string> is_enabled() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("is_enabled");
    if (auto f = failures_.find("is_enabled"); f != failures_.end()) return std::unexpected(f->second);
    return enabled_;
  }
  std::expected<void, std::string> enable() override { return change("enable", true); }
  std::expected<void, std::string> disable() override { return change("disable", false); }

  // Every later call of `operation` fails with `error`.
  void fail(const std::string& operation, std::string error) {
    std::lock_guard lock(mutex_);
    failures_[operation] = std::move(error);
  }
  void clear_failures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
  }
  void set_enabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
  }
  bool enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::expected<void, std::string> change(const char* op, bool enabled) {
    std::lock_guard lock(mutex_);
    calls_.push_back(op);
    if (auto f = failures_.find(op); f != failures_.end()) return std::unexpected(f->second);
    enabled_ = enabled;
    return {};
  }

  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> failures_;
};

}  // namespace pexalo
