/*
 * Puts a menu behind the tray icon and turns its clicks into work on the shell, the recording and
 * the ask panel. Menu ids arrive in one dispatcher, which sends recording work and the quit
 * question through tasks; a successful start or finalise then rebuilds the menu from the state it
 * finds. Copies of the tray held by handlers and tasks share one block of state, including the
 * refresh counters and the created flag. Icon creation has to succeed before a posted refresh can
 * install anything.
 */
#include "desktop/tray.hpp"

#include <fmt/format.h>

#include <thread>

#include "app/app.hpp"
#include "app/app_icon.hpp"
#include "app/locale.hpp"
#include "base/log.hpp"
#include "desktop/overlay.hpp"
#include "desktop/quit.hpp"
#include "services/signin/auth_service.hpp"

namespace pexalo {
namespace {

constexpr std::string_view kTarget = "pexalo::desktop::system_tray";

// Without an executor the task runs inline, before this function returns, so a caller must not
// count on it running later or on another thread.
void spawn(App& app, std::function<void()> task, std::string name) {
  if (app.executor) {
    app.executor->spawn(std::move(task), std::move(name));
  } else {
    task();
  }
}

}  // namespace

// Copying the tray copies only the pointer to this block, so a copy captured in a lambda sees the
// same counters. The App is held as a raw pointer and has to outlive each copy.
SystemTray::SystemTray(App& app, DesktopServices services) : shared_(std::make_shared<Shared>()) {
  shared_->app = &app;
  shared_->services = std::move(services);
}

// Missing parts of the container leave the state's defaults in place: no auth service means signed
// out, no state object means unrestricted. The recording flag is the caller's, so the first menu
// can be built without asking the recorder.
TrayMenu SystemTray::create_tray_menu(bool recording) {
  App& app = *shared_->app;
  TrayMenuState state;
  state.recording = recording;
  if (app.container) {
    state.signed_in = app.container->auth_service && app.container->auth_service->is_authenticated();
    state.features_restricted = app.container->state && app.container->state->features_restricted->load();
  }
  return build_tray_menu(state, [](std::string_view key) { return translate_with_args(key); });
}

std::expected<void, AppError> SystemTray::create_system_tray() {
  const TrayMenu menu = create_tray_menu(false);
  Shell& shell = *shared_->app->shell;
  const TrayIcon icon{kTrayMarkSize, kTrayMarkSize, draw_tray_mark_rgba()};
  if (auto r = shell.set_tray_icon(icon); !r) {
    return std::unexpected(AppError::image(fmt::format("Failed to load tray icon: {}", r.error())));
  }
  if (auto r = shell.set_tray_menu(menu); !r) {
    return std::unexpected(AppError::system_tray(fmt::format("Failed to build system tray: {}", r.error())));
  }
  // Set only once both the icon and the first menu are in place. After an early error return it
  // stays false, and later refreshes drop their menus on the main thread.
  shared_->created = true;
  return {};
}

// The number is taken before the state is read, so a higher number means a state read that began
// later. Say refresh 1 reads "not recording" and refresh 2 reads "recording": if 2 is installed
// first, installed_refresh is 2, and 1 is dropped because 1 < 2.
std::expected<void, AppError> SystemTray::update_system_tray_menu() {
  std::shared_ptr<Shared> shared = shared_;
  const uint64_t seq = ++shared->next_refresh;
  const bool recording = desktop_is_recording(*shared->app);
  TrayMenu menu = create_tray_menu(recording);
  shared->app->shell->post_to_main([shared, seq, menu = std::move(menu)] {
    if (!shared->created) return;                  // no icon: the menu is dropped
    if (seq < shared->installed_refresh) return;  // a later refresh already installed its menu
    // Recorded before the shell call, so an older menu stays out even when this installation
    // fails. Numbers start at 1 and this field at 0, so the first refresh to arrive passes the
    // check.
    shared->installed_refresh = seq;
    if (auto r = shared->app->shell->set_tray_menu(menu); !r) log_error(kTarget, "Failed to update tray menu: {}", r.error());
  });
  return {};
}

// Each handler owns a copy of the tray, which keeps the shared block alive even if the SystemTray
// object that registered it is gone.
void SystemTray::setup_tray_event_handler() {
  Shell& shell = *shared_->app->shell;
  (void)shell.set_tray_handler([self = *this](const std::string& id) mutable { self.handle_menu_event(id); });
  shell.set_tray_secondary_handler([self = *this]() mutable { self.handle_left_click(); });
}

// An id that matches none of the four items is ignored without a log line.
void SystemTray::handle_menu_event(const std::string& id) {
  App& app = *shared_->app;
  if (id == tray_item::kShow) {
    log_info(kTarget, "Show menu item clicked");
    hide_panel_if_visible();
    show_and_focus_main_window();
  } else if (id == tray_item::kTakeNotes) {
    log_info(kTarget, "Start Note Taking menu item clicked");
    // Two hops: the click is first queued on the main thread, and from there the start is handed
    // to the executor. Each lambda carries its own copy of the tray, so neither depends on this
    // call still being active.
    app.shell->post_to_main([self = *this]() mutable {
      spawn(*self.shared_->app, [self]() mutable { self.start_task(); }, "tray start recording");
    });
  } else if (id == tray_item::kFinalizeMeeting) {
    log_info(kTarget, "Finalize Meeting menu item clicked");
    app.shell->post_to_main([self = *this]() mutable {
      spawn(*self.shared_->app, [self]() mutable { self.finalize_task(); }, "tray finalize meeting");
    });
  } else if (id == tray_item::kQuit) {
    log_info(kTarget, "Quit menu item clicked - showing confirmation dialog");
    show_and_focus_main_window();
    DialogRequest request;
    request.message = translate_with_args("dialogs.quit_message");
    request.title = translate_with_args("dialogs.quit_title");
    request.ok_label = translate_with_args("dialogs.quit_button");
    request.cancel_label = translate_with_args("dialogs.cancel_button");
    // The dialog waits for its answer off the main thread; the answer arrives in a task.
    spawn(
        app,
        [self = *this, request]() mutable {
          // A dialog that fails to give an answer counts as "cancel", so an error here cannot end
          // the process.
          auto answer = self.shared_->app->shell->confirm_dialog(request);
          self.on_quit_answer(answer.value_or(false));
        },
        "quit confirmation");
  }
}

// Without a container there is no recording step and a confirmed quit goes straight to
// termination. A refusal only logs, and the main window shown for the dialog stays as it is.
void SystemTray::on_quit_answer(bool confirmed) {
  if (!confirmed) {
    log_info(kTarget, "User cancelled quit - hiding window and returning to system tray");
    return;
  }
  log_info(kTarget, "User confirmed quit - completely terminating application");
  App& app = *shared_->app;
  if (app.container) {
    // A busy recording-state lock counts as a running recording.
    const bool recording = desktop_try_is_recording(app).value_or(true);
    if (recording) log_info(kTarget, "Recording in progress - stopping it before quitting");
    // Blocks this task until the audio is kept and the stop has finished, failed or timed out. It
    // returns nothing, so termination below does not depend on the outcome; the order matters
    // because nothing runs after it.
    end_recording_before_exit(shared_->services.recording, *app.clock, recording,
                              StopLines{kTarget, "Recording stopped cleanly before quit", "Recording stop failed before quit: {}",
                                        "Recording stop timed out ({}s) before quit"});
  }
  log_info(kTarget, "Force terminating application immediately");
  shared_->services.terminate_process(0);
}

// A missing start function becomes an ordinary error and takes the same path as a failed start:
// one log line, menu untouched. Once started, a failing setup step is only logged, since the
// recording already runs and the menu still has to change.
void SystemTray::start_task() {
  const RecordingActions& rec = shared_->services.recording;
  auto started = rec.start_recording ? rec.start_recording()
                                     : std::expected<void, std::string>(std::unexpected(std::string(
                                           "Recording error: Failed to start recording: the recording service is not available")));
  if (!started) {
    log_error(kTarget, "Failed to start recording from system tray: {}", started.error());
    return;
  }
  log_info(kTarget, "Successfully started recording from system tray");
  if (rec.post_recording_setup) {
    if (auto r = rec.post_recording_setup("system tray"); !r) {
      log_error(kTarget, "Failed to complete post-recording setup: {}", r.error());
    }
  }
  if (auto r = update_system_tray_menu(); !r) {
    log_error(kTarget, "Failed to update system tray menu after starting recording: {}", r.error().display());
  }
}

// The overlay and menu updates follow the stop because the refresh reads the recording state
// itself. If the stop fails, neither is touched, so the menu keeps its finalise item and the user
// can try again.
void SystemTray::finalize_task() {
  App& app = *shared_->app;
  if (!app.container) {
    log_error(kTarget, "Container not found when trying to finalize meeting");
    return;
  }
  const RecordingActions& rec = shared_->services.recording;
  auto stopped = rec.stop_recording ? rec.stop_recording()
                                    : std::expected<void, std::string>(
                                          std::unexpected(std::string("Recording error: No recording in progress")));
  if (!stopped) {
    log_error(kTarget, "Failed to finalize meeting from system tray: {}", stopped.error());
    return;
  }
  log_info(kTarget, "Successfully finalized meeting from system tray");
  if (auto r = update_overlay_visibility(app); !r) {
    log_error(kTarget, "Failed to update overlay visibility after finalizing meeting: {}", r.error());
  }
  if (auto r = update_system_tray_menu(); !r) {
    log_error(kTarget, "Failed to update system tray menu after finalizing meeting: {}", r.error().display());
  }
}

void SystemTray::handle_left_click() {
  spawn(*shared_->app, [self = *this]() mutable { self.left_click_task(); }, "tray left click");
}

// With the panel allowed, a click moves it one step: hidden becomes shown and expanded, collapsed
// becomes expanded, expanded becomes hidden. Otherwise the click just brings up the main window.
void SystemTray::left_click_task() {
  App& app = *shared_->app;
  const AskPanelActions& panel = shared_->services.ask_panel;
  const bool allowed = app.container && app.container->state && app.container->state->ask_panel_allowed();
  if (!allowed) {
    show_and_focus_main_window();
    return;
  }
  // A visible main window makes way for the panel, but the policy is set to Regular so the taskbar
  // entry remains. A failed visibility query counts as hidden and skips this.
  if (app.shell->has_window(kMainLabel) && app.shell->is_window_visible(kMainLabel).value_or(false)) {
    (void)app.shell->hide_window(kMainLabel);
    (void)app.shell->set_activation_policy(ActivationPolicy::Regular);
  }
  // A missing or failing query reads as "not visible", so the click tries to show the panel.
  // Expanding is attempted even when showing failed.
  const bool visible = panel.is_visible && panel.is_visible().value_or(false);
  if (!visible) {
    if (panel.show) {
      if (auto r = panel.show(); !r) log_error(kTarget, "Failed to show Ask Pexalo panel from tray click: {}", r.error());
    }
    if (panel.set_expanded) {
      if (auto r = panel.set_expanded(true); !r) {
        log_error(kTarget, "Failed to expand Ask Pexalo panel from tray click: {}", r.error());
      }
    }
    return;
  }
  // An unknown expansion state counts as collapsed, so the click expands the panel and does not
  // hide it.
  const bool expanded = panel.is_expanded && panel.is_expanded().value_or(false);
  if (expanded) {
    hide_panel_if_visible();
  } else if (panel.set_expanded) {
    if (auto r = panel.set_expanded(true); !r) {
      log_error(kTarget, "Failed to expand Ask Pexalo panel from tray click: {}", r.error());
    }
  }
}

void SystemTray::hide_panel_if_visible() {
  const AskPanelActions& panel = shared_->services.ask_panel;
  if (!panel.is_visible || !panel.is_visible().value_or(false)) return;
  if (panel.hide) {
    if (auto r = panel.hide(); !r) log_error(kTarget, "Failed to hide Ask Pexalo panel: {}", r.error());
  }
}

void SystemTray::show_and_focus_main_window() {
  Shell& shell = *shared_->app->shell;
  // A main window that is gone (destroyed by the window system) is made again from the window
  // table; nothing here fails or logs.
  if (!shell.has_window(kMainLabel)) (void)shell.create_window(kMainLabel);
  // The result of the creation above is discarded, so the window is looked up again before it is
  // shown.
  if (!shell.has_window(kMainLabel)) return;
  (void)shell.show_window(kMainLabel);
  (void)shell.focus_window(kMainLabel);
  (void)shell.set_activation_policy(ActivationPolicy::Regular);
}

}  // namespace pexalo
