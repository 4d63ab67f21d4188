#pragma once
// The program's start-up steps that belong to the desktop integration and the services: the
// recording side, the windows, the tray, the quit handling (with the session notices of the
// platform), the launch-at-login check, the notification listeners, the global shortcuts and the
// recovery of earlier recordings. Steps not listed here have nothing to do yet (NoSetupSteps).
//
// Lives longer than the application handle it is given, so that tasks still draining at the end
// reach live hooks.

#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_integration.hpp"
#include "platform/system_events.hpp"
#include "startup/startup.hpp"

namespace pexalo {

class DesktopSetupSteps final : public NoSetupSteps {
 public:
  // `launch_args`: the whole command line (program name first). `system_events` must outlive this.
  DesktopSetupSteps(std::vector<std::string> launch_args, SystemEvents& system_events);

  std::expected<void, AppError> create_services(App& app) override;
  std::expected<void, AppError> initialize_windows(App&) override;
  std::expected<void, AppError> create_system_tray(App&) override;
  void setup_tray_event_handler(App&) override;
  std::expected<void, AppError> setup_quit_handler(App&) override;
  void verify_autostart_on_startup(App&) override;
  void setup_notification_event_listeners(App& app) override;
  std::expected<void, AppError> register_global_shortcuts(App& app) override;
  void start_session_recovery(App& app) override;

 private:
  std::vector<std::string> launch_args_;
  SystemEvents& system_events_;
  std::optional<DesktopIntegration> desktop_;
};

}  // namespace pexalo
