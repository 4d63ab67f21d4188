#pragma once
// The two global shortcuts that bring the ask panel from any application:
//   Super+Shift+J toggles the panel;
//   Super+Shift+K lets the user drag out a region of the screen and hands the screenshot to the
//   panel: the path is stored in the pending-screenshot slot, then the panel is shown and
//   expanded, then "screenshot-ready" (the path as a JSON string) goes to every window.
// Both obey the ask panel rule (is_ask_panel_allowed), read at each check: while it forbids the
// panel a press writes one info line and touches nothing. The capture checks it three times:
// before it starts, after the panel was opened, and at delivery; a refusal at delivery deletes
// the file and leaves the slot and the event alone. The capture hides the main window while the
// user selects and puts both windows back as they were when the capture is abandoned or fails
// (restore: the panel hidden when the capture opened it, the main window shown and focused when it
// was visible, without "main-window-shown"); a delivered screenshot leaves the main window hidden.
//
// Registration is the last step of the setup hook. A shortcut that cannot be bound (another
// program holds the keys) writes one warning and stays off; the other one and start-up go on.
// Where the shell has no global shortcuts (a Wayland session) both are skipped with one warning.
//
// Threads: the shell calls the shortcut handlers on the main thread; they write one line and spawn
// the toggle or capture task on the executor, never waiting. The tasks call the panel and window
// operations, which the shell carries to the main thread in the order issued. Every press is a
// task of its own; nothing is held between presses but the slot and the panel's state.
// Log lines carry the target "pexalo::desktop::global_shortcuts" and begin with "[SHORTCUTS]".

#include <expected>
#include <string>
#include <string_view>

#include "app/error.hpp"

namespace pexalo {

struct App;

inline constexpr std::string_view kToggleShortcut = "<Super><Shift>J";
inline constexpr std::string_view kCaptureShortcut = "<Super><Shift>K";
inline constexpr std::string_view kScreenshotReadyEvent = "screenshot-ready";

// What a capture did to the windows, for the restore.
struct CaptureFlags {
  bool main_was_visible = false;  // the main window was there and visible when the capture began
  bool panel_opened = false;      // ensure_panel_visible showed the panel for this capture
};

// Binds both shortcuts. Never fails on this desktop (a shortcut that cannot be bound only warns);
// the error is kept for the setup hook, which treats it as fatal.
std::expected<void, AppError> register_global_shortcuts(App& app);

// The tasks the two shortcuts spawn; each runs to its end on the calling thread.
void run_toggle_task(App& app);
void run_capture_task(App& app);

// Makes the panel visible and expanded for a capture unless the main window is visible; answers
// whether it showed the panel.
bool ensure_panel_visible(App& app);
void deliver_screenshot_to_panel(App& app, std::string path, CaptureFlags flags);
void restore_ui_after_failed_capture(App& app, CaptureFlags flags);

}  // namespace pexalo
