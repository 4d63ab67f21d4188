/*
 * Sets up the windows at start and then answers window and run events, keeping the app alive when
 * its main window is closed. The two handlers decide at once whether to hold an event back (true)
 * or let it through (false), and hand slower follow-up work to tasks. The focus task and both
 * handlers share one block with the services and the time of the last version re-check. The free
 * functions act on the main window alone and report errors as text to their caller.
 */
#include "desktop/window_manager.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/log.hpp"
#include "desktop/overlay.hpp"

namespace pexalo {
namespace {

constexpr std::string_view kTarget = "pexalo::desktop::window_manager";
constexpr std::string_view kNotificationLabel = "notification";
constexpr std::string_view kAskPanelLabel = "ask-pexalo-panel";

// Without an executor the task runs inline on the calling thread and has finished by the time this
// returns.
void spawn(App& app, std::function<void()> task, std::string name) {
  if (app.executor) {
    app.executor->spawn(std::move(task), std::move(name));
  } else {
    task();
  }
}

// Whole seconds on the monotonic clock, so setting the wall clock back or forth neither stops nor
// repeats the re-check.
int64_t monotonic_seconds(const Clock& clock) {
  // The cast drops fractions, so a difference of two readings can be almost a second off: from 0.9
  // s to 1800.0 s reads as 0 and 1800, a full 1800 although 1799.1 s passed.
  return std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
}

}  // namespace

bool started_hidden(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    // Compares the whole argument, so "--hidden=1" does not count.
    if (a == kHiddenFlag) return true;
  }
  return false;
}

// A missing window is logged or skipped and the remaining set-up goes on. The secondary windows
// are hidden before the main window is dealt with, in both start modes.
void initialize_windows(App& app, const std::vector<std::string>& args) {
  Shell& shell = *app.shell;
  log_info(kTarget, "Initializing windows");
  if (shell.has_window(kOverlayLabel)) {
    log_info(kTarget, "Overlay window found, configuring it");
    (void)shell.hide_window(kOverlayLabel);
    // The task may run after this function has returned, so it carries a plain pointer to the App,
    // which has to outlive the task.
    App* a = &app;
    spawn(
        app,
        [a] {
          log_info(kTarget, "Setting overlay to default position");
          if (auto r = set_overlay_to_default_position(*a); !r) {
            log_error(kTarget, "Failed to set overlay to default position: {}", r.error());
          }
        },
        "overlay placement");
  } else {
    log_error(kTarget, "Overlay window not found during setup");
  }
  if (shell.has_window(kNotificationLabel)) {
    log_info(kTarget, "Notification window found, configuring it");
    (void)shell.hide_window(kNotificationLabel);
    log_info(kTarget, "Notification window ready for native panel conversion");
  } else {
    log_error(kTarget, "Notification window not found during setup");
  }
  if (shell.has_window(kAskPanelLabel)) {
    log_info(kTarget, "Ask Pexalo panel window found, configuring it");
    (void)shell.hide_window(kAskPanelLabel);
    log_info(kTarget, "Ask Pexalo panel window ready for native panel conversion");
  } else {
    log_error(kTarget, "Ask Pexalo panel window not found during setup");
  }

  if (started_hidden(args)) {
    log_info(kTarget, "App started with --hidden flag, hiding main window");
    if (shell.has_window(kMainLabel)) (void)shell.hide_window(kMainLabel);
    (void)shell.set_activation_policy(ActivationPolicy::Accessory);
    log_info(kTarget, "Left the taskbar (window manager) - app started hidden");
  } else {
    log_info(kTarget, "App started normally, showing main window");
    if (shell.has_window(kMainLabel)) {
      if (auto r = shell.show_window(kMainLabel); !r) {
        // Focus is tried only when showing worked; after either failure the policy is still set to
        // Regular.
        log_error(kTarget, "Failed to show main window: {}", r.error());
      } else if (auto f = shell.focus_window(kMainLabel); !f) {
        log_error(kTarget, "Failed to focus main window: {}", f.error());
      }
    }
    (void)shell.set_activation_policy(ActivationPolicy::Regular);
    log_info(kTarget, "Joined the taskbar (window manager) - app started with visible window");
  }
}

// Each step returns on its first error and earlier steps are not undone: when focusing fails, the
// window is already shown but the policy is unchanged and no event goes out.
std::expected<void, std::string> show_main_window(App& app) {
  Shell& shell = *app.shell;
  log_info(kTarget, "Showing main window from command");
  if (!shell.has_window(kMainLabel)) return std::unexpected(std::string("Main window not found"));
  if (auto r = shell.show_window(kMainLabel); !r) return std::unexpected(fmt::format("Failed to show window: {}", r.error()));
  if (auto r = shell.focus_window(kMainLabel); !r) {
    return std::unexpected(fmt::format("Failed to focus window: {}", r.error()));
  }
  if (auto r = shell.set_activation_policy(ActivationPolicy::Regular); !r) {
    return std::unexpected(fmt::format("Failed to show taskbar entry: {}", r.error()));
  }
  log_info(kTarget, "Taskbar entry made visible when showing main window");
  // By now the window is up, so a failed event is logged and the call still succeeds.
  if (auto r = shell.emit_all("main-window-shown", nlohmann::json(nullptr)); !r) {
    log_error(kTarget, "Failed to emit main window shown event: {}", r.error());
  }
  return {};
}

std::expected<void, std::string> hide_main_window(App& app) {
  log_info(kTarget, "Hiding main window from command");
  if (!app.shell->has_window(kMainLabel)) return std::unexpected(std::string("Main window not found"));
  if (auto r = app.shell->hide_window(kMainLabel); !r) {
    return std::unexpected(fmt::format("Failed to hide window: {}", r.error()));
  }
  return {};
}

// A missing window is a plain "false" here, whereas show_main_window and hide_main_window treat it
// as an error.
std::expected<bool, std::string> is_window_visible(App& app) {
  if (!app.shell->has_window(kMainLabel)) return false;
  auto r = app.shell->is_window_visible(kMainLabel);
  if (!r) return std::unexpected(fmt::format("Failed to check window visibility: {}", r.error()));
  return *r;
}

// The handlers made below hold this block themselves, so they keep working after the WindowManager
// is gone; the App behind the raw pointer must still exist.
WindowManager::WindowManager(App& app, DesktopServices services) : shared_(std::make_shared<Shared>()) {
  shared_->app = &app;
  shared_->services = std::move(services);
}

// Runs for both gain and loss of focus: the overlay rule applies to both, while the liveness check
// and version re-check are for a gain only.
void WindowManager::focus_task(const std::shared_ptr<Shared>& shared, bool focused) {
  App& app = *shared->app;
  if (app.container) {
    if (auto r = update_overlay_visibility(app); !r) {
      log_error(kTarget, "Failed to update overlay visibility on focus change: {}", r.error());
    }
  }
  if (!focused) return;
  if (shared->services.check_liveness) shared->services.check_liveness();
  const int64_t now = monotonic_seconds(*app.clock);
  const int64_t last = shared->last_version_check.load();
  // The sentinel is tested first because subtracting the smallest int64 from the current time
  // would overflow. With a last check at 100, a focus at 1899 gives 1799 and is skipped; one at
  // 1900 gives 1800 and goes ahead.
  if (last != kNeverChecked && now - last < kVersionRecheckSeconds) return;
  // Stored before the re-check runs, so a failed attempt also waits out the full interval before
  // the next one.
  shared->last_version_check.store(now);
  if (shared->services.version_recheck) {
    if (auto r = shared->services.version_recheck(); !r) {
      log_error(kTarget, "[VersionCheck] Focus re-check failed: {}", r.error());
    }
  }
}

WindowEventHandler WindowManager::window_event_handler() {
  std::shared_ptr<Shared> shared = shared_;
  return [shared](const std::string& label, const WindowEvent& event) -> bool {
    // Events of the other windows pass through untouched.
    if (label != kMainLabel) return false;
    App& app = *shared->app;
    switch (event.kind) {
      case WindowEventKind::CloseRequested: {
        log_info(kTarget, "Main window close requested - hiding window but keeping taskbar entry visible");
        // The panel is brought up before the main window goes. If that fails, the window is hidden
        // all the same.
        if (app.container && app.container->state && app.container->state->ask_panel_allowed() &&
            shared->services.ask_panel.show) {
          if (auto r = shared->services.ask_panel.show(); !r) {
            log_error(kTarget, "Failed to show Ask Pexalo panel on main window close: {}", r.error());
          }
        }
        (void)app.shell->hide_window(kMainLabel);
        (void)app.shell->set_activation_policy(ActivationPolicy::Regular);
        log_info(kTarget, "Window closed normally - keeping taskbar entry visible");
        return true;  // the main window is never closed this way
      }
      case WindowEventKind::FocusChanged: {
        // Copied out because the task may run after the handler has returned, when the event
        // reference is no longer usable.
        const bool focused = event.focused;
        log_info(kTarget, "Main window focus changed: {}", focused);
        spawn(app, [shared, focused] { focus_task(shared, focused); }, "main window focus");
        return false;
      }
    }
    return false;
  };
}

RunEventHandler WindowManager::run_event_handler() {
  std::shared_ptr<Shared> shared = shared_;
  return [shared](const RunEvent& event) -> bool {
    switch (event.kind) {
      case RunEventKind::ExitRequested:
        // Tests whether a code is present, not its value, so an exit request with code 0 is let
        // through.
        if (!event.exit_code) {
          log_info(kTarget, "RunEvent: ExitRequested (no exit code) - keeping app alive in tray");
          return true;
        }
        log_info(kTarget, "RunEvent: ExitRequested with code {} - allowing programmatic exit/restart", *event.exit_code);
        return false;
      case RunEventKind::Ready:
        log_info(kTarget, "🔍 RunEvent: Ready - Application ready");
        return false;
      case RunEventKind::Resumed: {
        log_info(kTarget, "RunEvent: Resumed - probing webview liveness");
        if (shared->services.check_liveness) {
          // The task gets its own copy of the function and so needs nothing from the shared block.
          auto check = shared->services.check_liveness;
          spawn(*shared->app, [check] { check(); }, "resume liveness");
        }
        return false;
      }
      case RunEventKind::Exit:
        log_info(kTarget, "🔍 RunEvent: Exit - now handled by the quit handler");
        return false;
      case RunEventKind::Reopen:
        log_info(kTarget, "🔍 RunEvent: Reopen - now handled by the quit handler");
        return false;
    }
    return false;
  };
}

}  // namespace pexalo
