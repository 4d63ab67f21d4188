/*
 * Handles the ways the program is asked to leave or come back. A user's quit hides the windows and
 * leaves the process running; a system quit goes through end_recording_before_exit and
 * run_bounded_stop to terminate_process. Reopening brings the main window forward again, and
 * waking schedules a delayed liveness check. Copies of QuitHandler share one Shared block with the
 * App pointer, the services and the quitting flag, so callbacks and background tasks act on the
 * same state. The App itself is not owned and must outlive them.
 */
#include "desktop/quit.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "base/log.hpp"
#include "desktop/overlay.hpp"

namespace pexalo {
namespace {

constexpr std::string_view kTarget = "pexalo::desktop::quit";

// Without an executor the task gets a detached thread rather than running in place, because the
// tasks here wait or sleep and would hold up the caller. A task must therefore own or share what
// it uses.
void spawn(App& app, std::function<void()> task, std::string name) {
  if (app.executor) {
    app.executor->spawn(std::move(task), std::move(name));
  } else {
    std::thread(std::move(task)).detach();
  }
}

}  // namespace

// Runs `stop` on its own thread and waits for it up to `bound`. A timeout ends the wait, not the
// stop: the detached thread carries on until `stop` returns or the process ends.
BoundedStop run_bounded_stop(const std::function<std::expected<void, std::string>()>& stop, Clock& clock,
                             Duration bound) {
  // Calling an empty std::function would throw, so a missing action is reported as a failed stop
  // instead.
  if (!stop) return {StopOutcome::Failed, "the recording service is not available"};
  // Held by shared_ptr in both the caller and the thread. After a timeout the caller has returned
  // while the thread still has to write its result, so locals on the caller's stack would be gone
  // by then. `stop` is copied into the thread for the same reason.
  struct State {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool done = false;
    std::expected<void, std::string> result;
  };
  auto state = std::make_shared<State>();
  try {
    std::thread([state, stop] {
      std::expected<void, std::string> r;
      // An exception leaving a thread's function ends the whole program, so a standard exception
      // is turned into an error text for the waiter.
      try {
        r = stop();
      } catch (const std::exception& e) {
        r = std::unexpected(std::string(e.what()));
      }
      // Locked after `stop` has finished; holding the mutex during the stop would keep the waiter
      // from returning when its time is up.
      std::lock_guard lock(state->mutex);
      state->result = std::move(r);
      state->done = true;
      state->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return {StopOutcome::Failed, e.what()};
  }
  std::unique_lock lock(state->mutex);
  // The predicate covers a stop that finished before the wait began, as well as wakeups without a
  // result. `result` is read below with the lock still held.
  if (!clock.wait_for(state->cv, lock, bound, [&] { return state->done; })) return {StopOutcome::TimedOut, {}};
  if (!state->result) return {StopOutcome::Failed, state->result.error()};
  return {StopOutcome::Stopped, {}};
}

void end_recording_before_exit(const RecordingActions& recording, Clock& clock, bool recording_runs,
                               const StopLines& lines) {
  // Runs before the stop and even without a recording: the stop may run out of time, and the
  // process ends soon after this function returns.
  if (recording.keep_unsent_audio) recording.keep_unsent_audio();
  if (!recording_runs) return;
  const BoundedStop r = run_bounded_stop(recording.stop_recording, clock);
  switch (r.outcome) {
    case StopOutcome::Stopped:
      log_info(lines.target, "{}", lines.stopped);
      break;
    case StopOutcome::Failed:
      log_error(lines.target, "{}", fmt::format(fmt::runtime(lines.failed), r.error));
      // The patterns arrive in StopLines at run time, hence fmt::runtime. This one takes the error
      // text; the timeout pattern takes the bound in whole seconds, so 2500 ms would print as 2.
      break;
    case StopOutcome::TimedOut:
      log_error(lines.target, "{}",
                fmt::format(fmt::runtime(lines.timed_out),
                            std::chrono::duration_cast<std::chrono::seconds>(kQuitStopBound).count()));
      break;
  }
}

QuitHandler::QuitHandler(App& app, DesktopServices services) : shared_(std::make_shared<Shared>()) {
  shared_->app = &app;
  shared_->services = std::move(services);
}

void QuitHandler::install() {
  // The callback holds a copy of the handler, which shares the same block, so it stays usable
  // after this object is gone.
  shared_->app->shell->set_quit_request_handler([self = *this]() mutable { self.handle_user_quit(); });
}

// The steps are independent: a failure is logged and the next one still runs. A missing main
// window is logged as an error, a missing overlay as ordinary.
void QuitHandler::handle_user_quit() {
  Shell& shell = *shared_->app->shell;
  log_info(kTarget, "🔍 Ctrl+Q or other quit detected! Hiding windows and taskbar entry (keeping app running)");
  if (shell.has_window(kMainLabel)) {
    if (auto r = shell.hide_window(kMainLabel)) {
      log_info(kTarget, "🔍 ✅ Successfully hidden main window");
    } else {
      log_error(kTarget, "🔍 ❌ Failed to hide main window: {}", r.error());
    }
  } else {
    log_error(kTarget, "🔍 ❌ Could not find main window");
  }
  if (shell.has_window(kOverlayLabel)) {
    if (auto r = shell.hide_window(kOverlayLabel)) {
      log_info(kTarget, "🔍 ✅ Successfully hidden overlay window");
    } else {
      log_error(kTarget, "🔍 ❌ Failed to hide overlay window: {}", r.error());
    }
  } else {
    log_info(kTarget, "🔍 No overlay window found (this is normal)");
  }
  if (auto r = shell.set_activation_policy(ActivationPolicy::Accessory)) {
    log_info(kTarget, "🔍 ✅ Successfully hidden taskbar entry (app continues running in system tray)");
  } else {
    log_error(kTarget, "🔍 ❌ Failed to hide taskbar entry: {}", r.error());
  }
  log_info(kTarget, "🔍 Preventing app termination - app continues running in system tray");
}

void QuitHandler::handle_system_quit(std::string_view reason) {
  std::shared_ptr<Shared> shared = shared_;
  // exchange sets the flag and returns its old value in one atomic step, so of several
  // simultaneous requests one goes on and the others return here.
  if (shared->quitting.exchange(true)) {
    log_info(kTarget, "System-initiated quit (reason {}) while already quitting - ignored", reason);
    return;
  }
  App& app = *shared->app;
  // One attempt without waiting: a busy lock counts as a running recording.
  const bool recording = desktop_try_is_recording(app).value_or(true);
  const StopLines lines{kTarget, "Recording stopped cleanly before system quit", "Recording stop failed before system quit: {}",
                        "Recording stop timed out ({}s) before system quit"};
  if (!recording) {
    log_info(kTarget, "System-initiated quit (reason {}) - allowing termination", reason);
    // Without a running recording only a failed finalization's backlog can still be in memory:
    // a few local writes at most, no wait.
    if (app.container) end_recording_before_exit(shared->services.recording, *app.clock, false, lines);
    shared->services.terminate_process(0);
    return;
  }
  log_info(kTarget, "System-initiated quit (reason {}) with active recording - stopping recording before terminating",
           reason);
  // The bounded wait happens away from the calling thread. The lambda holds the shared block,
  // keeping the services alive until the task is done.
  spawn(
      app,
      [shared, lines] {
        App& a = *shared->app;
        if (a.container) end_recording_before_exit(shared->services.recording, *a.clock, true, lines);
        // Reached after a stopped, failed or timed-out recording alike, since
        // end_recording_before_exit logs those outcomes and returns.
        shared->services.terminate_process(0);
      },
      "bounded stop before quit");
}

void QuitHandler::handle_reopen() {
  App& app = *shared_->app;
  Shell& shell = *app.shell;
  log_info(kTarget, "🔍 Reopen handler called - application reopened!");
  if (!shell.has_window(kMainLabel)) {
    log_error(kTarget, "🔍 ❌ Could not find main window for dock reopen");
    return;
  }
  // Focus is requested after a successful show; whichever step fails first is the one logged. The
  // panel and taskbar steps below run in either case.
  if (auto r = shell.show_window(kMainLabel); !r) {
    log_error(kTarget, "Failed to show window on dock reopen: {}", r.error());
  } else if (auto f = shell.focus_window(kMainLabel); !f) {
    log_error(kTarget, "Failed to focus window on dock reopen: {}", f.error());
  } else {
    log_info(kTarget, "🔍 ✅ Successfully shown and focused main window via reopen");
  }
  const AskPanelActions& panel = shared_->services.ask_panel;
  // Both panel actions may be empty and are tested before use. A failed visibility query counts as
  // hidden, so the panel is then left alone.
  if (panel.is_visible && panel.is_visible().value_or(false)) {
    log_info(kTarget, "🔍 Panel is visible — hiding it since desktop is opening");
    if (panel.hide) {
      if (auto r = panel.hide(); !r) log_error(kTarget, "Failed to hide panel on dock reopen: {}", r.error());
    }
  }
  (void)shell.set_activation_policy(ActivationPolicy::Regular);
  log_info(kTarget, "🔍 ✅ Taskbar entry made visible after reopen");
  if (auto r = shell.emit_all("main-window-shown", nlohmann::json(nullptr)); !r) {
    log_info(kTarget, "Failed to emit main window shown event from dock click: {}", r.error());
  }
}

void QuitHandler::handle_wake() {
  std::shared_ptr<Shared> shared = shared_;
  log_info(kTarget, "NSWorkspaceDidWakeNotification received - scheduling webview liveness probe");
  spawn(
      *shared->app,
      [shared] {
        // The wait goes through the app's clock and runs inside the spawned task, so handle_wake
        // itself does not sleep.
        shared->app->clock->sleep_for(kWakeProbeDelay);
        if (shared->services.check_liveness) shared->services.check_liveness();
      },
      "wake liveness probe");
}

}  // namespace pexalo
