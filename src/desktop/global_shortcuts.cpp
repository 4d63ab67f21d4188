/*
 * Binds two key combinations and carries out what they ask for. A handler logs the press and hands
 * a task to spawn; the task then drives the windows through the shell and the ask panel service.
 * The capture task records in CaptureFlags what it found and changed, runs the interactive
 * capture, and ends either in delivery to the panel or in the restore, which works from those
 * flags. Errors are logged where they occur, so the tasks have nothing to return to the shortcut
 * that started them.
 */
#include "desktop/global_shortcuts.hpp"

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/app.hpp"
#include "base/log.hpp"
#include "platform/context_capture.hpp"
#include "services/ask_panel/ask_panel_service.hpp"
#include "services/ask_panel/pending_screenshot.hpp"
#include "services/screenshots/capture_jobs.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::desktop::global_shortcuts";
constexpr std::string_view kMain = "main";
constexpr std::string_view kToggleLabel = "Super+Shift+J (toggle panel)";
constexpr std::string_view kCaptureLabel = "Super+Shift+K (screenshot capture)";

// The panel takes the keyboard focus once it is clicked or typed into, so the application in front
// is read before the panel comes up: the context service keeps it as the one the user was in while
// this program is in front. Best effort.
void note_front_application(App& app) {
  // Without a context capture service the step is skipped. A failed read costs one warning, and
  // the calling task goes on.
  if (!app.context_capture) return;
  if (auto front = app.context_capture->get_focused_app(); !front) {
    log_warn(kTarget, "[SHORTCUTS] Could not read the application in front: {}", front.error());
  }
}

// The main window exists and says it is visible; a failed query counts as not visible.
bool main_visible(Shell& shell) {
  if (!shell.has_window(kMain)) return false;
  auto visible = shell.is_window_visible(kMain);
  return visible && *visible;
}

// A failed query counts as not visible, so a capture then shows the panel again rather than assume
// it is up.
bool panel_visible(App& app) {
  auto visible = ask_panel_service()->is_panel_visible(app);
  return visible && *visible;
}

void expand_panel(App& app) {
  if (auto r = set_ask_pexalo_panel_expanded(app, true); !r) {
    log_error(kTarget, "[SHORTCUTS] Failed to expand panel: {}", r.error());
  }
}

void show_panel(App& app) {
  if (auto r = show_ask_pexalo_panel(app); !r) log_error(kTarget, "[SHORTCUTS] Failed to show panel: {}", r.error());
}

// With an executor the task is handed over under the given name; without one it runs to its end on
// the calling thread before spawn returns. The tasks hold the App by reference, so it must outlive
// them.
void spawn(App& app, std::function<void()> task, std::string name) {
  if (app.executor) {
    app.executor->spawn(std::move(task), std::move(name));
  } else {
    task();
  }
}

// Turns a failed binding into a warning and returns normally, so the caller goes on to the next
// shortcut. The accelerator is what the shell binds; the label appears in the log lines.
void register_shortcut_or_warn(App& app, std::string_view accelerator, std::string_view label,
                               std::function<void()> handler) {
  if (auto r = app.shell->register_shortcut(accelerator, std::move(handler)); !r) {
    log_warn(kTarget, "[SHORTCUTS] Could not register {} - likely already bound by another application: {}", label,
             r.error());
    return;
  }
  log_info(kTarget, "[SHORTCUTS] Registered {}", label);
}

}  // namespace

std::expected<void, AppError> register_global_shortcuts(App& app) {
  log_info(kTarget, "[SHORTCUTS] Registering global shortcuts");
  // Answers success although nothing was bound, because the setup hook treats an error from here
  // as fatal.
  if (!app.shell->supports_global_shortcuts()) {
    log_warn(kTarget, "[SHORTCUTS] Global shortcuts need an X11 session - {} and {} are not available", kToggleLabel,
             kCaptureLabel);
    return {};
  }
  // The shell keeps this handler after the function has returned, so the captured App must live as
  // long as the shortcut stays bound.
  register_shortcut_or_warn(app, kToggleShortcut, kToggleLabel, [&app] {
    log_info(kTarget, "[SHORTCUTS] Super+Shift+J pressed - toggling panel");
    spawn(app, [&app] { run_toggle_task(app); }, "shortcut-toggle");
  });
  register_shortcut_or_warn(app, kCaptureShortcut, kCaptureLabel, [&app] {
    log_info(kTarget, "[SHORTCUTS] Super+Shift+K pressed - starting area capture");
    spawn(app, [&app] { run_capture_task(app); }, "shortcut-capture");
  });
  log_info(kTarget, "[SHORTCUTS] Global shortcut registration complete");
  return {};
}

void run_toggle_task(App& app) {
  if (!is_ask_panel_allowed(app)) {
    log_info(kTarget, "[SHORTCUTS] Ask panel is restricted - ignoring toggle");
    return;
  }
  Shell& shell = *app.shell;
  // Must come before the toggle, which may move the focus. With the panel already up, the
  // application in front is not read again.
  if (!panel_visible(app)) note_front_application(app);
  // About to show the panel: the main window makes way for it.
  if (!panel_visible(app) && main_visible(shell)) {
    log_info(kTarget, "[SHORTCUTS] Hiding main window");
    (void)shell.hide_window(kMain);
  }
  if (auto r = toggle_ask_pexalo_panel(app); !r) log_error(kTarget, "[SHORTCUTS] Failed to toggle panel: {}", r.error());
}

bool ensure_panel_visible(App& app) {
  // run_capture_task has already asked a visible main window to hide, so this test sees the state
  // after that request.
  if (main_visible(*app.shell)) return false;
  if (!panel_visible(app)) {
    log_info(kTarget, "[SHORTCUTS] Nothing visible — opening panel");
    show_panel(app);
    expand_panel(app);
    // True even when showing or expanding logged an error: the flag then makes the restore hide a
    // panel that may have come up partway.
    return true;
  }
  if (ask_panel_service()->is_panel_expanded()) return false;
  log_info(kTarget, "[SHORTCUTS] Panel visible but collapsed — expanding");
  expand_panel(app);
  // False because the panel was already on screen, and the restore must not close what the user
  // had open. The expansion is not undone either.
  return false;
}

void run_capture_task(App& app) {
  if (!is_ask_panel_allowed(app)) {
    log_info(kTarget, "[SHORTCUTS] Ask panel is restricted - ignoring capture");
    return;
  }
  Shell& shell = *app.shell;
  if (!panel_visible(app)) note_front_application(app);
  CaptureFlags flags;
  // Taken before the hide below; read afterwards it would be false, and an abandoned capture would
  // leave the main window hidden.
  flags.main_was_visible = main_visible(shell);
  if (flags.main_was_visible && shell.has_window(kMain)) {
    log_info(kTarget, "[SHORTCUTS] Hiding main window before capture");
    (void)shell.hide_window(kMain);
  }
  flags.panel_opened = ensure_panel_visible(app);
  if (!is_ask_panel_allowed(app)) {
    log_info(kTarget, "[SHORTCUTS] Panel became restricted after ensure_panel_visible — aborting capture");
    restore_ui_after_failed_capture(app, flags);
    return;
  }

  // The answer is opened in layers: an error in `end` means the job itself failed, an error in
  // `*end` means the capture failed, and an empty optional inside that means the user cancelled.
  // What remains is the path of the saved file. The first three cases go to the restore.
  const CaptureJobEnd end = run_interactive_capture_job(app);
  if (!end) {
    log_error(kTarget, "[SHORTCUTS] {}", end.error());
    restore_ui_after_failed_capture(app, flags);
    return;
  }
  const CaptureResult& result = *end;
  if (!result) {
    log_error(kTarget, "[SHORTCUTS] Screenshot capture failed: {}", result.error());
    restore_ui_after_failed_capture(app, flags);
    return;
  }
  if (!*result) {
    log_info(kTarget, "[SHORTCUTS] Screenshot cancelled by user");
    restore_ui_after_failed_capture(app, flags);
    return;
  }
  log_info(kTarget, "[SHORTCUTS] Screenshot saved to: {}", **result);
  deliver_screenshot_to_panel(app, **result, flags);
}

void deliver_screenshot_to_panel(App& app, std::string path, CaptureFlags flags) {
  // The rule may have changed while the user was selecting, so it is read again before the path
  // goes anywhere. The error_code overload of remove reports failure without throwing, so a file
  // that is already gone does not keep the restore from running.
  if (!is_ask_panel_allowed(app)) {
    log_info(kTarget, "[SHORTCUTS] Panel restricted at delivery time — discarding screenshot and bailing");
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    restore_ui_after_failed_capture(app, flags);
    return;
  }
  // The slot first: a chat pane that mounts when the panel shows takes the path from it.
  set_pending_screenshot(path);
  // The panel can have been closed during the selection, so its state is asked again instead of
  // being taken from the flags.
  if (!panel_visible(app)) {
    log_info(kTarget, "[SHORTCUTS] Panel not visible — showing panel");
    show_panel(app);
  }
  log_info(kTarget, "[SHORTCUTS] Expanding panel");
  expand_panel(app);
  // Sent last, for a pane that is already listening. If sending fails, the path is still in the
  // slot.
  if (auto r = app.shell->emit_all(kScreenshotReadyEvent, nlohmann::json(path)); !r) {
    log_error(kTarget, "[SHORTCUTS] Failed to emit screenshot-ready event: {}", r.error());
  }
}

void restore_ui_after_failed_capture(App& app, CaptureFlags flags) {
  // The panel goes first and the main window second, so the focus request for the main window is
  // the last step. A failed hide is logged and does not stop the second half; with both flags
  // false nothing happens.
  if (flags.panel_opened) {
    log_info(kTarget, "[SHORTCUTS] Closing panel opened for aborted capture");
    if (auto r = ask_panel_service()->hide_panel(app); !r) {
      log_error(kTarget, "[SHORTCUTS] Failed to hide panel: {}", r.error());
    }
  }
  Shell& shell = *app.shell;
  // The window is looked up again because it may have gone since the flag was set.
  if (flags.main_was_visible && shell.has_window(kMain)) {
    log_info(kTarget, "[SHORTCUTS] Restoring main window after aborted capture");
    (void)shell.show_window(kMain);
    (void)shell.focus_window(kMain);
  }
}

}  // namespace pexalo
