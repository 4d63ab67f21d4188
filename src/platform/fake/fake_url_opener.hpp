#pragma once
// Records every address it is asked to open instead of opening it, for tests and the test host;
// fails with a scripted text when told to.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/url_opener.hpp"

namespace pexalo {

class FakeUrlOpener final : public UrlOpener {
 public:
  std::expected<void, std::string> open(std::string_view url) override {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    opened_.emplace_back(url);
    return {};
  }

  // Every later open() fails with `error`; nullopt makes them succeed again.
  void fail(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
  }
  // The addresses opened so far, in order.
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    opened_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::vector<std::string> opened_;
};

}  // namespace pexalo
