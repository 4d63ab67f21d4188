#pragma once
// Notices from the operating system about the session: a log-out or shutdown that ends the
// program, and a wake from sleep.

#include <functional>
#include <string_view>

namespace pexalo {

class SystemEvents {
 public:
  virtual ~SystemEvents() = default;
  // From now on a log-out or shutdown calls `on_quit` with a short reason ("SIGTERM", ...) and a
  // wake from sleep calls `on_wake`, both on the main thread. Call once, on the main thread.
  virtual void start(std::function<void(std::string_view reason)> on_quit, std::function<void()> on_wake) = 0;
};

}  // namespace pexalo
