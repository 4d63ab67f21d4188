#pragma once
// Calls from early subsystems into the desktop integration (tray, overlay, windows, panels,
// monitoring). Each answers its result and logs nothing itself: the caller knows what it was
// doing and logs the failure with its own line (or passes it on as its own result).

#include <expected>
#include <string>

namespace pexalo {

// The failure is the text to show or log: an error's display text where the operation has one.
using HookResult = std::expected<void, std::string>;

class DesktopHooks {
 public:
  virtual ~DesktopHooks() = default;
  // Builds the tray menu for the state now and posts its installation; success once posted.
  virtual HookResult update_system_tray_menu() = 0;
  virtual HookResult update_system_tray_menu_on_auth_change() = 0;
  virtual HookResult update_overlay_visibility() = 0;
  virtual HookResult show_main_window() = 0;
  // The ask panel service's own hide (never refused by the ask panel rule).
  virtual HookResult hide_ask_panel() = 0;
  // Closes the notification panel when it is open; with none open, succeeds without a word.
  virtual HookResult close_notification_panel() = 0;
  // Stops the running meeting monitor where it is (it stays in its slot); success when none runs.
  virtual HookResult stop_mic_monitoring() = 0;
  // Moves the overlay to its default place on the primary monitor.
  virtual HookResult set_overlay_to_default_position() = 0;
};

// Does nothing; stands in until the desktop integration is assembled.
class NullDesktopHooks final : public DesktopHooks {
 public:
  HookResult update_system_tray_menu() override { return {}; }
  HookResult update_system_tray_menu_on_auth_change() override { return {}; }
  HookResult update_overlay_visibility() override { return {}; }
  HookResult show_main_window() override { return {}; }
  HookResult hide_ask_panel() override { return {}; }
  HookResult close_notification_panel() override { return {}; }
  HookResult stop_mic_monitoring() override { return {}; }
  HookResult set_overlay_to_default_position() override { return {}; }
};

}  // namespace pexalo
