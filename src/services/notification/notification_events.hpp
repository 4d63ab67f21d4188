#pragma once
// The native listeners that turn the meeting monitor's, the auto-pause task's and the processing
// loop's events into notification-panel shows:
//   "show-mic-notification"          meeting card, unless a recording runs when the task looks
//   "show-meeting-end-notification"  meeting-end card, if a recording runs or ran during the meeting
//   "show-auto-pause-reminder"       auto-pause card, always
//   "recording-silence-warning"      silence card, always
// The two conditional listeners read the payload inside the emission and hand the decision to an
// executor task (the recording state is read when the task runs); the other two call the panel
// service within the emission. Listeners stay registered for the life of the shell.

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace pexalo {

struct App;

inline constexpr std::string_view kShowAutoPauseReminderEvent = "show-auto-pause-reminder";
inline constexpr std::string_view kRecordingSilenceWarningEvent = "recording-silence-warning";

// Fields of a payload: each text is taken only when it is a JSON string (the fallback key next,
// then the default); a payload that is not an object gives every default.
struct MicNotificationFields {
  std::string title;
  std::string subtitle;
  std::string app_name;
  bool operator==(const MicNotificationFields&) const = default;
};
struct MeetingEndFields {
  std::string title;
  std::string subtitle;
  std::string app_name;
  bool was_recording_during_session = false;  // only a JSON boolean counts
  bool operator==(const MeetingEndFields&) const = default;
};
MicNotificationFields read_mic_notification_fields(const nlohmann::json& payload);
MeetingEndFields read_meeting_end_fields(const nlohmann::json& payload);

// Registers the four listeners on app.shell. Call once, at start-up.
void setup_notification_event_listeners(App& app);

// The listeners' bodies, given the payload's JSON text as the shell hands it over.
void on_show_mic_notification(App& app, const std::string& payload_text);
void on_show_meeting_end_notification(App& app, const std::string& payload_text);
void on_show_auto_pause_reminder(App& app, const std::string& payload_text);
void on_recording_silence_warning(App& app, const std::string& payload_text);

}  // namespace pexalo
