#pragma once
// The tray icon: its menu for the current state, refreshes, the menu's actions with the quit
// confirmation, and the left-click task (the icon's secondary activation on this desktop).
//
// Refreshes may come from any thread at any time; each takes a sequence number before it reads
// the state and installs its menu on the main thread only if no later refresh has installed one,
// so rapid refreshes always end with the menu of the last state read.
//
// A confirmed quit ends the process with code 0; a recording that may be running gets the
// bounded stop first (at most 8 s), so the quit never silently drops an unfinalised recording.

#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include "app/error.hpp"
#include "desktop/desktop_services.hpp"
#include "desktop/tray_menu.hpp"

namespace pexalo {

struct App;

class SystemTray {
 public:
  SystemTray(App& app, DesktopServices services);

  // Installs the icon (the product's mark, white for dark panels) and the first menu (as for a
  // user who is not recording). Errors: Image "Failed to load tray icon: {}", SystemTray
  // "Failed to build system tray: {}".
  std::expected<void, AppError> create_system_tray();
  // The menu for the stored sign-in record, `recording` and the features restriction, in the
  // current locale. Without a container: the signed-out menu.
  TrayMenu create_tray_menu(bool recording);
  // Builds the menu for the state now and posts its installation; success once posted.
  std::expected<void, AppError> update_system_tray_menu();
  // Routes menu events and the secondary activation to this tray.
  void setup_tray_event_handler();

  // Main thread; never waits.
  void handle_menu_event(const std::string& id);
  void handle_left_click();

  void hide_panel_if_visible();
  void show_and_focus_main_window();
  // The quit confirmation's answer: true ends the process with 0 after the bounded stop.
  void on_quit_answer(bool confirmed);

 private:
  struct Shared {
    App* app;
    DesktopServices services;
    std::atomic<bool> created{false};
    std::atomic<uint64_t> next_refresh{0};
    uint64_t installed_refresh = 0;  // main thread only
  };
  void left_click_task();
  void start_task();
  void finalize_task();
  std::shared_ptr<Shared> shared_;
};

}  // namespace pexalo
