#pragma once
// The desktop integration assembled: window manager, overlay, tray and quit handling behind the
// DesktopHooks that the other subsystems call.
//
// Start-up, on the main thread, after the shell created its windows:
//   DesktopIntegration desktop(app, services);      // outlives the main loop
//   app.hooks = &desktop;
//   desktop.install_handlers();                      // window, run, quit-gesture handlers
//   desktop.setup(args);                             // windows, tray, autostart check
// (or the setup hook's steps one by one: initialize_windows, create_system_tray,
// setup_tray_event_handler, setup_quit_handler, verify_autostart_on_startup), then route
// SIGTERM/SIGHUP and the login manager's notices to quit_handler().

#include <expected>
#include <string>
#include <vector>

#include "app/error.hpp"
#include "desktop/desktop_services.hpp"
#include "desktop/quit.hpp"
#include "desktop/tray.hpp"
#include "desktop/window_manager.hpp"
#include "platform/desktop_hooks.hpp"

namespace pexalo {

struct App;

class DesktopIntegration final : public DesktopHooks {
 public:
  // Empty services are filled by with_defaults.
  DesktopIntegration(App& app, DesktopServices services);

  void install_handlers();
  // initialize_windows, the tray with its event handler, the autostart check. A tray that cannot
  // be created is returned (start-up ends then).
  std::expected<void, AppError> setup(const std::vector<std::string>& args);

  // The same steps one by one, in this order.
  void initialize_windows(const std::vector<std::string>& args);
  std::expected<void, AppError> create_system_tray();
  void setup_tray_event_handler();
  // The quit gesture (install_handlers sets it too; repeating it is harmless). Never fails.
  std::expected<void, AppError> setup_quit_handler();
  void verify_autostart_on_startup();

  WindowManager& window_manager() { return windows_; }
  SystemTray& tray() { return tray_; }
  QuitHandler& quit_handler() { return quit_; }

  // DesktopHooks.
  HookResult update_system_tray_menu() override;
  HookResult update_system_tray_menu_on_auth_change() override;
  HookResult update_overlay_visibility() override;
  HookResult show_main_window() override;
  HookResult hide_ask_panel() override;
  HookResult close_notification_panel() override;
  HookResult stop_mic_monitoring() override;
  HookResult set_overlay_to_default_position() override;

 private:
  App& app_;
  DesktopServices services_;
  WindowManager windows_;
  SystemTray tray_;
  QuitHandler quit_;
};

}  // namespace pexalo
