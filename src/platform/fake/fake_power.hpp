#pragma once
// Scripted power assertions for tests: hands out ids 1, 2, 3, ..., records every acquire (with
// its reason) and release, keeps the set of held ids, and fails acquire() while told to.

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/power.hpp"

namespace pexalo {

class FakePowerAssertions final : public PowerAssertions {
 public:
  std::expected<uint32_t, std::string> acquire(std::string_view reason) override {
    std::lock_guard lock(mutex_);
    acquired_reasons_.emplace_back(reason);
    if (failure_) return std::unexpected(*failure_);
    const uint32_t id = next_id_++;
    held_.insert(id);
    return id;
  }
  void release(uint32_t id) override {
    std::lock_guard lock(mutex_);
    released_.push_back(id);
    held_.erase(id);
  }

  // Every later acquire() fails with `error`; nullopt makes it succeed again.
  void fail_acquire(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
  }

  // The reason of every acquire() call, failed ones included, in call order.
  std::vector<std::string> acquired_reasons() const {
    std::lock_guard lock(mutex_);
    return acquired_reasons_;
  }
  // Every id passed to release(), in call order (unknown ids included).
  std::vector<uint32_t> released() const {
    std::lock_guard lock(mutex_);
    return released_;
  }
  // Ids acquired and not released yet.
  std::set<uint32_t> held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  uint32_t next_id_ = 1;
  std::vector<std::string> acquired_reasons_;
  std::vector<uint32_t> released_;
  std::set<uint32_t> held_;
};

}  // namespace pexalo
