#pragma once
// Calls from early subsystems into the desktop integration (tray, overlay, windows, panels,
// monitoring). Each is best effort: failures are logged by the implementation. The *_checked forms
// and set_overlay_to_default_position also answer the failure, for callers whose own result
// depends on it.

#include <expected>
#include <string>

namespace pexalo {

class DesktopHooks {
 public:
  virtual ~DesktopHooks() = default;
  virtual void update_system_tray_menu() = 0;
  virtual void update_system_tray_menu_on_auth_change() = 0;
  virtual void update_overlay_visibility() = 0;
  virtual void show_main_window() = 0;
  virtual void hide_ask_panel() = 0;
  virtual void close_notification_panel() = 0;
  virtual void stop_mic_monitoring() = 0;

  // Moves the overlay to its default place on the primary monitor.
  virtual std::expected<void, std::string> set_overlay_to_default_position() { return {}; }
  virtual std::expected<void, std::string> update_overlay_visibility_checked() {
    update_overlay_visibility();
    return {};
  }
  virtual std::expected<void, std::string> update_system_tray_menu_checked() {
    update_system_tray_menu();
    return {};
  }
  // Hides the ask panel; the error is the panel's own text, for the caller to log.
  virtual std::expected<void, std::string> hide_ask_panel_checked() {
    hide_ask_panel();
    return {};
  }
};

// Does nothing; stands in until the desktop integration is assembled.
class NullDesktopHooks final : public DesktopHooks {
 public:
  void update_system_tray_menu() override {}
  void update_system_tray_menu_on_auth_change() override {}
  void update_overlay_visibility() override {}
  void show_main_window() override {}
  void hide_ask_panel() override {}
  void close_notification_panel() override {}
  void stop_mic_monitoring() override {}
};

}  // namespace pexalo
