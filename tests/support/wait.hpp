#pragma once
// Waiting on a condition in a test instead of sleeping a fixed time.

#include <chrono>
#include <functional>
#include <thread>

namespace pexalo::test {

// Polls `done` until it answers true (true) or `timeout` passes (false).
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace pexalo::test
