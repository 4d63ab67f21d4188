/*
 * Receives notification events from the shell as JSON text and passes them on to the panel
 * service. For the two meeting events, the listener parses the text, copies the needed fields and
 * spawns a task that checks the recording state before showing a card. The two reminder events
 * carry no data that is used and go straight to the service. Failures are logged and go no
 * further, since a listener has no caller to report to. setup_notification_event_listeners
 * connects it all and needs app.shell to be set.
 */
#include "services/notification/notification_events.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/json_util.hpp"
#include "base/log.hpp"
#include "base/text_bounds.hpp"
#include "services/detection/mic_monitor_service.hpp"
#include "services/notification/notification_panel.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::notification_events";
using json = nlohmann::json;

// Returns the first of the two keys that holds a string, even an empty one. For example
// {"titleKey": 5, "title": "Hi"} gives "Hi", because the number is passed over. An empty fallback
// key means there is none.
std::string text_field(const json& payload, std::string_view key, std::string_view fallback_key,
                       std::string_view default_text) {
  if (payload.is_object()) {
    for (std::string_view k : {key, fallback_key}) {
      if (k.empty()) continue;
      auto it = payload.find(k);
      if (it != payload.end() && it->is_string()) return it->get<std::string>();
    }
  }
  return std::string(default_text);
}

// Whether a recording runs now; with no recording side assembled, none does.
bool recording_now(App& app) { return app.meeting_recording && app.meeting_recording->is_recording(); }

// Without an executor the task is logged by name and dropped; it is not run in place on the
// calling thread.
void spawn(App& app, std::function<void()> task, std::string name) {
  if (!app.executor) {
    log_error(kTarget, "❌ [EVENT] No task executor to handle {}", name);
    return;
  }
  app.executor->spawn(std::move(task), std::move(name));
}

}  // namespace

MicNotificationFields read_mic_notification_fields(const json& payload) {
  return {text_field(payload, "titleKey", "title", "mic_notification_meeting_detected"),
          text_field(payload, "subtitle", "", "Capture this conversation"),
          text_field(payload, "appName", "", "Unknown App")};
}

// The last member starts as false, so a missing or non-boolean entry, such as the text "true",
// counts as no recording.
MeetingEndFields read_meeting_end_fields(const json& payload) {
  MeetingEndFields f{text_field(payload, "titleKey", "title", "mic_notification_meeting_ended"),
                     text_field(payload, "subtitleKey", "subtitle", "mic_notification_finalize_notes"),
                     text_field(payload, "appNameKey", "appName", "mic_notification_meeting_completed"), false};
  if (payload.is_object()) {
    auto it = payload.find("wasRecordingDuringSession");
    if (it != payload.end() && it->is_boolean()) f.was_recording_during_session = it->get<bool>();
  }
  return f;
}

void on_show_mic_notification(App& app, const std::string& payload_text) {
  log_info(kTarget, "🔔 [EVENT] Received show-mic-notification event on main thread");
  auto parsed = parse_json(payload_text);
  if (!parsed) {
    log_error(kTarget, "❌ [EVENT] Failed to parse notification data: {}", parsed.error());
    return;
  }
  const json& payload = *parsed;
  spawn(
      app,
      [&app, f = read_mic_notification_fields(payload)] {
        if (recording_now(app)) {
          log_warn(kTarget, "🔕 [EVENT] Recording is active, suppressing notification: {} - {}", bounded_text(f.title), bounded_text(f.subtitle));
          return;
        }
        log_info(kTarget, "🔔 [EVENT] Showing native notification: {} - {}", bounded_text(f.title), bounded_text(f.subtitle));
        log_info(kTarget, "🔔 [EVENT] Calling native notification directly from main thread event");
        // The card gets the title and the application names; the subtitle is used only in the log
        // lines.
        if (auto r = show_notification_native(app, f.title, f.app_name); !r) {
          log_error(kTarget, "❌ [EVENT] Failed to show native notification: {}", r.error());
        } else {
          log_info(kTarget, "✅ [EVENT] Native notification shown successfully");
        }
      },
      "mic-notification");
}

void on_show_meeting_end_notification(App& app, const std::string& payload_text) {
  log_info(kTarget, "🔔 [EVENT] Received show-meeting-end-notification event on main thread");
  auto parsed = parse_json(payload_text);
  if (!parsed) {
    log_error(kTarget, "❌ [EVENT] Failed to parse meeting end notification data: {}", parsed.error());
    return;
  }
  const json& payload = *parsed;
  spawn(
      app,
      [&app, f = read_meeting_end_fields(payload)] {
        // Either condition is enough. A recording stopped shortly before the meeting ended is no
        // longer running, but the payload still carries true and the card is shown. The value has
        // to travel in the payload because the monitor resets its own flag right after emitting.
        if (!recording_now(app) && !f.was_recording_during_session) {
          log_warn(kTarget, "🔕 [EVENT] No recording in this session, suppressing meeting end notification: {} - {}",
                   bounded_text(f.title), bounded_text(f.subtitle));
          return;
        }
        log_info(kTarget, "🔔 [EVENT] Showing meeting end notification: {} - {}", bounded_text(f.title), bounded_text(f.subtitle));
        log_info(kTarget, "🔔 [EVENT] Calling native meeting end notification directly from main thread event");
        if (auto r = show_meeting_end_notification_native(app, f.title, f.app_name); !r) {
          log_error(kTarget, "❌ [EVENT] Failed to show native meeting end notification: {}", r.error());
        } else {
          log_info(kTarget, "✅ [EVENT] Native meeting end notification shown successfully");
        }
      },
      "meeting-end-notification");
}

void on_show_auto_pause_reminder(App& app, const std::string& /*payload_text*/) {
  log_info(kTarget, "🔔 [EVENT] Received auto-pause reminder event on main thread");
  // The returned shared_ptr lives until the call is over, so the service cannot be destroyed
  // during the show if it is replaced meanwhile.
  if (auto r = notification_service()->show_auto_pause_reminder_notification(app); !r) {
    log_error(kTarget, "❌ [EVENT] Failed to show auto-pause reminder notification: {}", r.error());
  } else {
    log_info(kTarget, "✅ [EVENT] Auto-pause reminder notification shown successfully");
  }
}

void on_recording_silence_warning(App& app, const std::string& /*payload_text*/) {
  log_info(kTarget, "🔔 [EVENT] Received recording-silence-warning event on main thread");
  if (auto r = notification_service()->show_silence_warning_notification(app); !r) {
    log_error(kTarget, "❌ [EVENT] Failed to show silence warning notification: {}", r.error());
  } else {
    log_info(kTarget, "✅ [EVENT] Silence warning notification shown successfully");
  }
}

void setup_notification_event_listeners(App& app) {
  log_info(kTarget, "Setting up native notification event listeners");
  // Dereferenced without a check, so the shell must exist before this call. The listeners keep a
  // reference to `app`, which must live as long as they can be called.
  Shell& shell = *app.shell;
  shell.listen(kShowMicNotificationEvent, [&app](const std::string& text) { on_show_mic_notification(app, text); });
  shell.listen(kShowMeetingEndNotificationEvent,
               [&app](const std::string& text) { on_show_meeting_end_notification(app, text); });
  shell.listen(kShowAutoPauseReminderEvent, [&app](const std::string& text) { on_show_auto_pause_reminder(app, text); });
  shell.listen(kRecordingSilenceWarningEvent,
               [&app](const std::string& text) { on_recording_silence_warning(app, text); });
  log_info(kTarget, "✅ Native notification event listeners setup complete");
}

}  // namespace pexalo
