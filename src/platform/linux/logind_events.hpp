#pragma once
// The login manager's notices on the system bus: PrepareForShutdown(true) as a system quit and
// PrepareForSleep(false) as a wake from sleep. Without a system bus nothing is watched (logged
// once); without the login manager no notice ever arrives. Handlers run on the main thread.

#include <functional>
#include <string_view>

typedef struct _GDBusConnection GDBusConnection;

namespace pexalo::linux_platform {

class LogindEvents {
 public:
  LogindEvents(std::function<void(std::string_view reason)> on_shutdown, std::function<void()> on_wake);
  ~LogindEvents();
  LogindEvents(const LogindEvents&) = delete;
  LogindEvents& operator=(const LogindEvents&) = delete;

  // Subscribes on the system bus; false (logged) when the bus cannot be reached.
  bool start();

  // Handles one notice as it arrives from the bus (used by start's subscriptions and by tests).
  void deliver(std::string_view signal, bool active);

 private:
  std::function<void(std::string_view)> on_shutdown_;
  std::function<void()> on_wake_;
  GDBusConnection* bus_ = nullptr;
  unsigned shutdown_id_ = 0;
  unsigned sleep_id_ = 0;
};

}  // namespace pexalo::linux_platform
