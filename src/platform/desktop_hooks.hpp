#pragma once
// Calls from early subsystems into the desktop integration (tray, overlay, windows, panels,
// monitoring). Each is best effort: failures are logged by the implementation.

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
