#pragma once
// The session notices on Linux: SIGTERM and SIGHUP, and the login manager's shutdown and wake
// notices where the system bus and the login manager answer.

#include <optional>

#include "platform/linux/logind_events.hpp"
#include "platform/system_events.hpp"

namespace pexalo::linux_platform {

class LinuxSystemEvents final : public SystemEvents {
 public:
  void start(std::function<void(std::string_view reason)> on_quit, std::function<void()> on_wake) override;

 private:
  std::optional<LogindEvents> logind_;
};

}  // namespace pexalo::linux_platform
