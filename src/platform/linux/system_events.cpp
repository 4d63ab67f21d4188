#include "platform/linux/system_events.hpp"

#include "platform/linux/signals.hpp"

namespace pexalo::linux_platform {

void LinuxSystemEvents::start(std::function<void(std::string_view reason)> on_quit, std::function<void()> on_wake) {
  install_quit_signals(on_quit);
  logind_.emplace(std::move(on_quit), std::move(on_wake));
  logind_->start();
}

}  // namespace pexalo::linux_platform
