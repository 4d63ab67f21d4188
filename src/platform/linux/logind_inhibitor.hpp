#pragma once
// Power assertions on Linux: an "idle:sleep" inhibitor lock of logind, taken over the system bus
// (org.freedesktop.login1.Manager.Inhibit, mode "block"). logind hands back a file descriptor
// that holds the lock while it stays open; release() closes it. Where the system bus or logind
// cannot be reached, acquire() answers an error (the caller logs it and goes on).
//
// Threads: acquire() blocks on one bus call (at most the call time-out); acquire and release may
// be called from any thread. The open descriptors are kept under `mutex_`, which is never held
// across the bus call.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/power.hpp"

namespace pexalo {

class LogindInhibitor final : public PowerAssertions {
 public:
  // `bus_address`: a D-Bus address to use instead of the system bus (tests); nullopt: the
  // system bus. `call_timeout` bounds the Inhibit call.
  explicit LogindInhibitor(std::optional<std::string> bus_address = std::nullopt,
                           std::chrono::milliseconds call_timeout = std::chrono::seconds(5));
  ~LogindInhibitor() override;  // closes every lock still held
  LogindInhibitor(const LogindInhibitor&) = delete;
  LogindInhibitor& operator=(const LogindInhibitor&) = delete;

  std::expected<uint32_t, std::string> acquire(std::string_view reason) override;
  void release(uint32_t id) override;

  // Number of locks held now.
  size_t held() const;

 private:
  std::optional<std::string> bus_address_;
  std::chrono::milliseconds call_timeout_;
  mutable std::mutex mutex_;
  uint32_t next_id_ = 1;
  std::map<uint32_t, int> fds_;
};

}  // namespace pexalo
