/*
 * Puts the window manager, tray and quit handler together and offers them to the other subsystems
 * as hooks. Most hooks forward to a function or member that does the work, turning an AppError
 * into its display text where needed. A hook whose target is absent, such as a closed panel or a
 * monitor that was not created, answers success, because there is nothing left to do.
 */
#include "desktop/desktop_integration.hpp"

#include "app/app.hpp"
#include "desktop/launch_at_login.hpp"
#include "desktop/overlay.hpp"
#include "services/detection/mic_monitor_service.hpp"
#include "services/notification/notification_panel.hpp"
#include "services/notification/notification_placement.hpp"

namespace pexalo {
// Members are built in the order the header declares them, so services_ already has its defaults
// when the windows, tray and quit handler receive it. Moving services_ below them in the class
// would break this.
DesktopIntegration::DesktopIntegration(App& app, DesktopServices services)
    : app_(app),
      services_(with_defaults(app, std::move(services))),
      windows_(app, services_),
      tray_(app, services_),
      quit_(app, services_) {}

void DesktopIntegration::install_handlers() {
  app_.shell->set_window_event_handler(windows_.window_event_handler());
  app_.shell->set_run_event_handler(windows_.run_event_handler());
  quit_.install();
}

// An error from the tray returns at once: the windows are initialised by then, but the tray's
// event handler is not set and the autostart check does not run.
std::expected<void, AppError> DesktopIntegration::setup(const std::vector<std::string>& args) {
  initialize_windows(args);
  if (auto r = create_system_tray(); !r) return r;
  setup_tray_event_handler();
  if (auto r = setup_quit_handler(); !r) return r;
  verify_autostart_on_startup();
  return {};
}

void DesktopIntegration::initialize_windows(const std::vector<std::string>& args) {
  pexalo::initialize_windows(app_, args);
}

std::expected<void, AppError> DesktopIntegration::create_system_tray() { return tray_.create_system_tray(); }

void DesktopIntegration::setup_tray_event_handler() { tray_.setup_tray_event_handler(); }

std::expected<void, AppError> DesktopIntegration::setup_quit_handler() {
  quit_.install();
  return {};
}

void DesktopIntegration::verify_autostart_on_startup() { pexalo::verify_autostart_on_startup(app_); }

HookResult DesktopIntegration::update_system_tray_menu() {
  auto r = tray_.update_system_tray_menu();
  if (!r) return std::unexpected(r.error().display());
  return {};
}

HookResult DesktopIntegration::update_system_tray_menu_on_auth_change() { return update_system_tray_menu(); }

HookResult DesktopIntegration::update_overlay_visibility() { return pexalo::update_overlay_visibility(app_); }

HookResult DesktopIntegration::show_main_window() { return pexalo::show_main_window(app_); }

HookResult DesktopIntegration::hide_ask_panel() {
  // An empty function means no ask panel was supplied, so there is nothing to hide.
  if (!services_.ask_panel.hide) return {};
  return services_.ask_panel.hide();
}

HookResult DesktopIntegration::close_notification_panel() {
  // Only an open panel is closed: the service's close logs its steps, which would otherwise
  // report a close that never happened.
  if (!app_.shell->has_window(kNotificationWindowLabel)) return {};
  // If visibility cannot be determined, the panel counts as open and the close is attempted.
  if (!app_.shell->is_window_visible(kNotificationWindowLabel).value_or(true)) return {};
  return notification_service()->close_panel(app_);
}

HookResult DesktopIntegration::stop_mic_monitoring() {
  if (!app_.container || !app_.container->state) return {};
  // Copies the shared pointer out; the read lock ends with this statement and is not held while
  // monitoring stops, and the copy keeps the monitor alive until then.
  std::shared_ptr<MicMonitorService> monitor = *app_.container->state->mic_monitor->read();
  if (!monitor) return {};
  if (auto r = monitor->stop_monitoring(); !r) return std::unexpected(r.error().display());
  return {};
}

HookResult DesktopIntegration::set_overlay_to_default_position() {
  return pexalo::set_overlay_to_default_position(app_);
}

}  // namespace pexalo
