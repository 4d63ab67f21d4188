/*
 * Shows, hides and tracks the floating notification window. A show runs the one-time panel setup,
 * positions the window, emits the card's event and makes the window visible, then starts a task
 * that watches the pointer. Only the meeting card waits for the page's ready signal, for a limited
 * number of polls, in a task of its own. Background tasks hold the State block by shared_ptr
 * instead of the service, and stop when the service is destroyed or the executor shuts down. One
 * process-wide service instance is created on first use.
 */
#include "services/notification/notification_panel.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/log.hpp"
#include "base/text_bounds.hpp"
#include "services/notification/notification_placement.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::notification_panel";
using json = nlohmann::json;

struct SequenceLines {
  std::string start;
  std::string_view success;
};

// Guards only the pointer below, not the work of the service it points to.
std::mutex g_service_mutex;
std::shared_ptr<NotificationService> g_service;

// The stop of one task: cancelled with the service, and when the process ends.
CancellationToken task_stop(const CancellationToken& service_stop, App& app) {
  CancellationToken stop;
  service_stop.propagate_to(stop);
  if (app.executor) app.executor->stopping().propagate_to(stop);
  return stop;
}

}  // namespace

// All four edges count as inside. A window at (100, 50) of size 300 by 80 covers x 100 to 400 and
// y 50 to 130, so (400, 130) is inside and (401, 130) is not. The three values must be in the same
// coordinate system.
bool pointer_over_window(Point pointer, Point window_position, Size window_size) {
  return window_position.x <= pointer.x && pointer.x <= window_position.x + window_size.width &&
         window_position.y <= pointer.y && pointer.y <= window_position.y + window_size.height;
}

NotificationService::NotificationService() = default;

// Ends delayed shows and pointer trackers at their next pause. They hold their own reference to
// the state, so it outlives the service until the last of them returns.
NotificationService::~NotificationService() { state_->stop.cancel(); }

void NotificationService::run_setup(State& state, App& app) {
  // Runs once per State, and concurrent callers wait until it has returned. Problems inside are
  // logged, not thrown, so they also use up the single run and no later show repeats the setup.
  std::call_once(state.init, [&] {
    log_info(kTarget, "[NOTIFICATION NATIVE] Initializing notification panel...");
    state.react_ready.store(false);
    Shell* shell = app.shell;
    // Captures only the shell pointer, because off the main thread this part may run after
    // run_setup has returned. The shell must therefore outlive the main thread's queue.
    auto main_part = [shell] {
      log_info(kTarget, "[NOTIFICATION NATIVE] Running panel setup on main thread...");
      if (!shell->has_window(kNotificationWindowLabel)) {
        log_error(kTarget, "❌ [NOTIFICATION NATIVE] Notification window not found");
        return;
      }
      log_info(kTarget, "[NOTIFICATION NATIVE] Window found, converting to panel...");
      if (auto r = shell->make_floating_panel(kNotificationWindowLabel); !r) {
        log_error(kTarget, "❌ [NOTIFICATION NATIVE] Failed to convert window to panel: {}", r.error());
        return;
      }
      log_info(kTarget, "[NOTIFICATION NATIVE] Panel conversion successful, configuring...");
      log_info(kTarget, "✅ [NOTIFICATION NATIVE] Panel initialized successfully on main thread");
    };
    // Runs in place on the main thread, so there the panel is configured before the show goes on.
    // From another thread it is queued, and the caller does not wait for it.
    if (shell->on_main_thread()) {
      main_part();
    } else {
      shell->post_to_main(std::move(main_part));
    }
  });
}

PanelResult NotificationService::init_panel(App& app) {
  run_setup(*state_, app);
  return {};
}

// The order matters: the window is placed and the card's event sent before it becomes visible, so
// it does not appear in the old place or ahead of its event. The first failure ends the sequence,
// but an event already emitted is not taken back.
PanelResult NotificationService::show_sequence(State& state, App& app, std::string_view event, const json& payload) {
  run_setup(state, app);
  // The qualified name is needed because the member function of the same name would otherwise hide
  // the free one.
  if (auto r = pexalo::position_panel(*app.shell, kRightMargin, kTopMargin); !r) return r;
  if (auto r = app.shell->emit_all(event, payload); !r) return std::unexpected(r.error());
  if (!app.shell->has_window(kNotificationWindowLabel)) {
    return std::unexpected(std::string("Notification window not found"));
  }
  if (auto r = app.shell->show_window(kNotificationWindowLabel); !r) return std::unexpected(r.error());
  return {};
}

PanelResult NotificationService::show_internal(State& state, App& app, const std::string& title,
                                               const std::string& app_name) {
  log_info(kTarget, "🔔 [NOTIFICATION NATIVE] Showing notification internally: {}", bounded_text(title));
  if (auto r = show_sequence(state, app, kShowNotificationNativeEvent, json{{"appName", app_name}, {"title", title}});
      !r) {
    return r;
  }
  return {};
}

PanelResult NotificationService::show_notification_internal(App& app, const std::string& title,
                                                            const std::string& app_name) {
  if (auto r = show_internal(*state_, app, title, app_name); !r) return r;
  start_tracker(state_, app, std::string(kNotificationWindowLabel));
  log_info(kTarget, "✅ [NOTIFICATION NATIVE] Notification shown successfully");
  return {};
}

// Success means shown or handed on, not necessarily visible. On the delayed path errors are only
// logged, since the caller has already returned by then.
PanelResult NotificationService::show_notification(App& app, std::string title, std::string app_name) {
  log_info(kTarget, "🔔 [NOTIFICATION NATIVE] Showing notification: {}", bounded_text(title));
  if (state_->react_ready.load()) return show_notification_internal(app, title, app_name);
  log_info(kTarget, "🔔 [NOTIFICATION NATIVE] React component not ready yet, scheduling notification with delay");
  if (!app.executor) {
    log_error(kTarget, "❌ [NOTIFICATION NATIVE] Failed to show delayed notification: {}", "no task executor");
    return {};
  }
  CancellationToken stop = task_stop(state_->stop, app);
  app.executor->spawn(
      [state = state_, &app, stop, title = std::move(title), app_name = std::move(app_name)] {
        int attempts = 0;
        // Looks before it sleeps, so a page that is ready at the first look costs no pause and is
        // logged as 1 attempt. Leaving by break keeps `attempts` below the limit, which is how the
        // check after the loop tells readiness from running out of tries.
        while (attempts < kReadyAttempts) {
          if (state->react_ready.load()) {
            log_info(kTarget, "🔔 [NOTIFICATION NATIVE] React component ready after {} attempts, showing notification",
                     attempts + 1);
            break;
          }
          // A false result means the pause was cancelled, so the card is dropped instead of being
          // shown during shutdown.
          if (!app.clock->sleep_for(kReadyPoll, &stop)) return;
          ++attempts;
        }
        if (attempts >= kReadyAttempts) {
          log_info(kTarget, "🔔 [NOTIFICATION NATIVE] React component still not ready after 2s, showing notification anyway");
        }
        if (auto r = show_internal(*state, app, title, app_name); !r) {
          log_error(kTarget, "❌ [NOTIFICATION NATIVE] Failed to show delayed notification: {}", r.error());
          return;
        }
        // Started only after a successful show, because a tracker ends at its first tick if the
        // window is not visible.
        start_tracker(state, app, std::string(kNotificationWindowLabel));
        log_info(kTarget, "✅ [NOTIFICATION NATIVE] Notification shown successfully");
      },
      "notification-delayed-show");
  return {};
}

// Does not wait for the ready signal as show_notification does: the event goes out at once and
// errors reach the caller.
PanelResult NotificationService::show_meeting_end_notification(App& app, std::string title, std::string app_name) {
  log_info(kTarget, "🔔 [MEETING END NOTIFICATION] Showing meeting end notification: {}", bounded_text(title));
  if (auto r = show_sequence(*state_, app, kShowMeetingEndNotificationNativeEvent,
                             json{{"appName", app_name}, {"isMeetingEnd", true}, {"title", title}});
      !r) {
    return r;
  }
  start_tracker(state_, app, std::string(kNotificationWindowLabel));
  log_info(kTarget, "✅ [MEETING END NOTIFICATION] Meeting end notification shown successfully");
  return {};
}

PanelResult NotificationService::show_auto_pause_reminder_notification(App& app) {
  log_info(kTarget, "🔔 [AUTO-PAUSE REMINDER] Showing auto-pause reminder notification");
  if (auto r = show_sequence(*state_, app, kShowAutoPauseReminderNativeEvent, json{{"isAutoPauseReminder", true}}); !r) {
    return r;
  }
  start_tracker(state_, app, std::string(kNotificationWindowLabel));
  log_info(kTarget, "✅ [AUTO-PAUSE REMINDER] Auto-pause reminder notification shown successfully");
  return {};
}

PanelResult NotificationService::show_silence_warning_notification(App& app) {
  log_info(kTarget, "🔔 [SILENCE WARNING] Showing silence warning notification");
  if (auto r = show_sequence(*state_, app, kShowSilenceWarningNativeEvent, json{{"isSilenceWarning", true}}); !r) {
    return r;
  }
  start_tracker(state_, app, std::string(kNotificationWindowLabel));
  log_info(kTarget, "✅ [SILENCE WARNING] Silence warning notification shown successfully");
  return {};
}

// Pointer trackers need no separate stop: each finds the window hidden at its next tick and ends.
// Success off the main thread means only that the hide was queued, and a later failure is just
// logged.
PanelResult NotificationService::close_panel(App& app) {
  log_info(kTarget, "🔔 [NOTIFICATION NATIVE] Closing notification panel");
  if (!app.shell->has_window(kNotificationWindowLabel)) {
    log_error(kTarget, "❌ [NOTIFICATION NATIVE] Window not found");
    return std::unexpected(std::string("Notification window not found"));
  }
  // Off the main thread the hide is queued, not awaited.
  if (!app.shell->on_main_thread()) {
    Shell* shell = app.shell;
    shell->post_to_main([shell] {
      if (auto r = shell->hide_window(kNotificationWindowLabel); !r) {
        log_error(kTarget, "❌ [NOTIFICATION NATIVE] Failed to hide window: {}", r.error());
      } else {
        log_info(kTarget, "✅ [NOTIFICATION NATIVE] Window hidden successfully");
      }
    });
    return {};
  }
  if (auto r = app.shell->hide_window(kNotificationWindowLabel); !r) {
    log_error(kTarget, "❌ [NOTIFICATION NATIVE] Failed to hide window: {}", r.error());
    return std::unexpected("Failed to hide window: " + r.error());
  }
  log_info(kTarget, "✅ [NOTIFICATION NATIVE] Window hidden successfully");
  return {};
}

PanelResult NotificationService::position_panel(App& app, double right_margin, double top_margin) {
  return pexalo::position_panel(*app.shell, right_margin, top_margin);
}

// Takes the normal path with sample texts, including the wait for the page when it is not ready.
PanelResult NotificationService::test_notification(App& app) {
  log_info(kTarget, "🔔 [NOTIFICATION NATIVE] Testing notification panel");
  return show_notification(app, "Meeting detected", "Chrome, Zoom");
}

// A delayed show that is waiting picks this up at its next poll. The flag belongs to the state, so
// later meeting cards skip the wait.
PanelResult NotificationService::notification_react_ready() {
  log_info(kTarget, "🔔 [NOTIFICATION NATIVE] React component signaled ready state");
  state_->react_ready.store(true);
  return {};
}

void NotificationService::start_native_mouse_monitoring(App& app, std::string label) {
  start_tracker(state_, app, std::move(label));
}

// Polls the pointer until the task is stopped or the window is missing, hidden or of unreadable
// visibility. Because it ends with the window, each successful show starts a new one. Without an
// executor there is no tracking and the card is still shown.
void NotificationService::start_tracker(const std::shared_ptr<State>& state, App& app, std::string label) {
  if (!app.executor) return;
  CancellationToken stop = task_stop(state->stop, app);
  app.executor->spawn(
      [state, &app, stop, label = std::move(label)] {
        Shell& shell = *app.shell;
        // Starting outside means that a pointer already over the window gives an enter event at
        // the first readable tick.
        bool inside = false;
        for (;;) {
          if (!app.clock->sleep_for(kTrackerPeriod, &stop)) return;
          if (!shell.has_window(label)) return;
          auto visible = shell.is_window_visible(label);
          if (!visible || !*visible) return;
          // A tick whose pointer or frame cannot be read keeps the previous answer.
          auto pointer = shell.pointer_position();
          auto position = shell.window_position(label);
          auto size = shell.window_size(label);
          if (!pointer || !position || !size) continue;
          const bool now_inside = pointer_over_window(*pointer, *position, *size);
          // Only changes are reported: the ticks outside, inside, inside, outside send one enter
          // at the second and one exit at the fourth.
          if (now_inside && !inside) {
            if (auto r = shell.emit_all(kNativeMouseEnterEvent, json(nullptr)); !r) {
              log_error(kTarget, "Failed to emit native mouse enter: {}", r.error());
            }
          } else if (!now_inside && inside) {
            if (auto r = shell.emit_all(kNativeMouseExitEvent, json(nullptr)); !r) {
              log_error(kTarget, "Failed to emit native mouse exit: {}", r.error());
            }
          }
          // Updated even when the emission failed, so a failed event is logged once and not
          // retried on every tick.
          inside = now_inside;
        }
      },
      "notification-pointer-tracker");
}

// Callers get shared ownership, so a service obtained here stays usable after another one replaces
// it.
std::shared_ptr<NotificationService> notification_service() {
  std::lock_guard lock(g_service_mutex);
  if (!g_service) g_service = std::make_shared<NotificationService>();
  return g_service;
}

// The old service is destroyed when its last holder lets go, which also stops its tasks. Passing
// null makes the next notification_service call create a new one.
void replace_notification_service(std::shared_ptr<NotificationService> service) {
  std::lock_guard lock(g_service_mutex);
  g_service = std::move(service);
}

PanelResult show_notification_native(App& app, std::string title, std::string app_name) {
  return notification_service()->show_notification(app, std::move(title), std::move(app_name));
}

PanelResult show_meeting_end_notification_native(App& app, std::string title, std::string app_name) {
  return notification_service()->show_meeting_end_notification(app, std::move(title), std::move(app_name));
}

}  // namespace pexalo
