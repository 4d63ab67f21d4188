#pragma once
// Start-up steps for tests: each call is recorded by name, and one named step can be made to fail
// with a given error.

#include <optional>
#include <string>
#include <vector>

#include "startup/startup.hpp"

namespace pexalo {

class RecordingSetupSteps final : public SetupSteps {
 public:
  // The error that each fallible step answers with when it is the failing one.
  static AppError error_for(const std::string& step) {
    if (step == "create_system_tray") return AppError::system_tray("Failed to build system tray: no indicator");
    if (step == "setup_quit_handler") return AppError::macos_delegate("Failed to create delegate class");
    if (step == "register_global_shortcuts") return AppError::shell("the shortcut facility is unavailable");
    if (step == "create_services") return AppError::recording("the recording service cannot start");
    return AppError::window("no main window");
  }

  std::optional<std::string> failing;
  std::vector<std::string> calls;

  std::expected<void, AppError> create_services(App&) override { return step("create_services"); }
  std::expected<void, AppError> initialize_windows(App&) override { return step("initialize_windows"); }
  std::expected<void, AppError> create_system_tray(App&) override { return step("create_system_tray"); }
  void setup_tray_event_handler(App&) override { calls.push_back("setup_tray_event_handler"); }
  std::expected<void, AppError> setup_quit_handler(App&) override { return step("setup_quit_handler"); }
  void verify_autostart_on_startup(App&) override { calls.push_back("verify_autostart_on_startup"); }
  void setup_notification_event_listeners(App&) override { calls.push_back("setup_notification_event_listeners"); }
  std::expected<void, AppError> register_global_shortcuts(App&) override { return step("register_global_shortcuts"); }
  void start_session_recovery(App&) override { calls.push_back("start_session_recovery"); }

 private:
  std::expected<void, AppError> step(const std::string& name) {
    calls.push_back(name);
    if (failing == name) return std::unexpected(error_for(name));
    return {};
  }
};

}  // namespace pexalo
