#include "desktop/desktop_integration.hpp"

#include "app/app.hpp"
#include "base/log.hpp"
#include "desktop/launch_at_login.hpp"
#include "desktop/overlay.hpp"
#include "services/detection/mic_monitor_service.hpp"

namespace pexalo {
namespace {
constexpr std::string_view kTarget = "pexalo::desktop";
}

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

void DesktopIntegration::update_system_tray_menu() {
  if (auto r = tray_.update_system_tray_menu(); !r) log_error(kTarget, "Failed to update tray menu: {}", r.error().display());
}

void DesktopIntegration::update_system_tray_menu_on_auth_change() { update_system_tray_menu(); }

void DesktopIntegration::update_overlay_visibility() {
  if (auto r = pexalo::update_overlay_visibility(app_); !r) {
    log_error(kTarget, "Failed to update overlay visibility: {}", r.error());
  }
}

void DesktopIntegration::show_main_window() {
  if (auto r = pexalo::show_main_window(app_); !r) log_error(kTarget, "Failed to show main window: {}", r.error());
}

void DesktopIntegration::hide_ask_panel() {
  if (!services_.ask_panel.hide) return;
  if (auto r = services_.ask_panel.hide(); !r) log_error(kTarget, "Failed to hide Ask Pexalo panel: {}", r.error());
}

std::expected<void, std::string> DesktopIntegration::hide_ask_panel_checked() {
  if (!services_.ask_panel.hide) return {};
  return services_.ask_panel.hide();
}

void DesktopIntegration::close_notification_panel() {
  if (app_.shell->has_window("notification")) (void)app_.shell->hide_window("notification");
}

void DesktopIntegration::stop_mic_monitoring() {
  if (!app_.container || !app_.container->state) return;
  std::shared_ptr<MicMonitorService> monitor = *app_.container->state->mic_monitor->read();
  if (monitor) (void)monitor->stop_monitoring();
}

std::expected<void, std::string> DesktopIntegration::set_overlay_to_default_position() {
  return pexalo::set_overlay_to_default_position(app_);
}

std::expected<void, std::string> DesktopIntegration::update_overlay_visibility_checked() {
  return pexalo::update_overlay_visibility(app_);
}

std::expected<void, std::string> DesktopIntegration::update_system_tray_menu_checked() {
  auto r = tray_.update_system_tray_menu();
  if (!r) return std::unexpected(r.error().display());
  return {};
}

}  // namespace pexalo
