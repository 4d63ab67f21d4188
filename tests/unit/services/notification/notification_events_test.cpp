// The notification listeners: the payload field rules, and each listener's condition through the
// fake shell's emission.

#include "services/notification/notification_events.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "base/executor.hpp"
#include "base/log.hpp"
#include "platform/fake/fake_shell.hpp"
#include "services/detection/mic_monitor_service.hpp"
#include "services/notification/notification_panel.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Payloads that are not objects, such as null or an array, read like an object without fields:
// each value takes its default. When both are present, `titleKey` wins over `title`.
TEST(NotificationFields, MeetingStartFieldRules) {
  const struct {
    json payload;
    MicNotificationFields expected;
  } cases[] = {
      {json(nullptr), {"mic_notification_meeting_detected", "Capture this conversation", "Unknown App"}},
      {json::array({1, 2}), {"mic_notification_meeting_detected", "Capture this conversation", "Unknown App"}},
      {{{"titleKey", "mic_notification_huddle_detected"}, {"subtitle", "s"}, {"appName", "Slack"}, {"processes", {}}},
       {"mic_notification_huddle_detected", "s", "Slack"}},
      // A non-string primary key falls back to `title`; non-string fields take their defaults.
      {{{"titleKey", 7}, {"title", "Plain title"}, {"subtitle", false}, {"appName", nullptr}},
       {"Plain title", "Capture this conversation", "Unknown App"}},
      {{{"title", "T"}, {"titleKey", "K"}}, {"K", "Capture this conversation", "Unknown App"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_mic_notification_fields(c.payload), c.expected) << c.payload.dump();
}

// Each text falls back on its own, from the key field to the plain field to the default. With
// titleKey 1, title "a", appNameKey "k" and appName "n" the result is "a", the default subtitle
// and "k". The recording flag accepts only a JSON true; "true" and 1 read as false.
TEST(NotificationFields, MeetingEndFieldRules) {
  const MeetingEndFields defaults{"mic_notification_meeting_ended", "mic_notification_finalize_notes",
                                  "mic_notification_meeting_completed", false};
  const struct {
    json payload;
    MeetingEndFields expected;
  } cases[] = {
      {json(nullptr), defaults},
      {json::object(), defaults},
      {{{"titleKey", "a"}, {"subtitleKey", "b"}, {"appNameKey", "c"}, {"wasRecordingDuringSession", true}},
       {"a", "b", "c", true}},
      {{{"title", "a"}, {"subtitle", "b"}, {"appName", "c"}}, {"a", "b", "c", false}},
      {{{"titleKey", 1}, {"title", "a"}, {"appNameKey", "k"}, {"appName", "n"}}, {"a", defaults.subtitle, "k", false}},
      {{{"wasRecordingDuringSession", "true"}}, defaults},
      {{{"wasRecordingDuringSession", 1}}, defaults},
  };
  for (const auto& c : cases) EXPECT_EQ(read_meeting_end_fields(c.payload), c.expected) << c.payload.dump();
}

class ScriptedRecording final : public MeetingRecordingLink {
 public:
  std::atomic<bool> recording{false};
  bool is_recording() override { return recording.load(); }
  // The listeners under test look only at is_recording(), so an unconnected token is enough.
  CancellationToken spawn_auto_pause_task() override { return {}; }
};

class NotificationListeners : public ::testing::Test {
 protected:
  NotificationListeners() {
    shell.set_monitors({MonitorInfo{"m", {0, 0}, {1920, 1080}, 1.0}});
    // The panel is looked up under this name; without the window a show fails with "Window not
    // found", which PanelFailureIsLogged uses.
    shell.add_window("notification", FakeWindow{.size = {470, 90}});
    app.shell = &shell;
    app.executor = &executor;
    app.meeting_recording = recording;
    // The service sits in a slot shared by the whole process, so each test installs a fresh one
    // and no state carries over.
    replace_notification_service(std::make_shared<NotificationService>());
    (void)notification_service()->notification_react_ready();
    (void)notification_service()->init_panel(app);
    // Set-up clears the flag; the page signals again.
    (void)notification_service()->notification_react_ready();
    // Registered last, so that no event can reach a listener before the panel is ready.
    setup_notification_event_listeners(app);
  }
  ~NotificationListeners() override {
    // Has to happen before the fixture goes away, because the shared service was initialised with
    // this fixture's app.
    replace_notification_service(nullptr);  // ends the trackers
    executor.shutdown();
  }

  // Lines that end a listener's work: a show's outcome or a suppression.
  size_t outcomes() {
    size_t n = 0;
    for (const auto& r : logs->records()) {
      const std::string& m = r.message;
      // Adds 0 or 1 per record, however many of the texts match. The count depends on the wording
      // of the log lines: if a listener's message changes, emit() runs into its time limit.
      n += m.find("suppressing") != std::string::npos || m.find("shown successfully") != std::string::npos ||
           m.starts_with("❌ [EVENT] Failed to show");
    }
    return n;
  }
  // Emits `event` and waits until the listener's work has ended.
  void emit(std::string_view event, const json& payload) {
    // Counted before the event goes out, since the listener may be done by the time emit_all
    // returns.
    const size_t before = outcomes();
    ASSERT_TRUE(shell.emit_all(event, payload));
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (outcomes() == before && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    ASSERT_GT(outcomes(), before) << event;
  }
  // Expects the native event's name. The shell records the triggering event as well, so counting
  // under that name would say nothing about a card being shown.
  size_t shown(std::string_view native_event) { return shell.events_named(native_event).size(); }

  FakeShell shell;
  App app;
  std::shared_ptr<ScriptedRecording> recording = std::make_shared<ScriptedRecording>();
  ScopedLogCapture logs;
  // Declared after the log capture and the shell, so it is destroyed before them.
  TaskExecutor executor;
};

TEST_F(NotificationListeners, MeetingCardIsSuppressedWhileRecording) {
  recording->recording = true;
  emit("show-mic-notification", {{"titleKey", "mic_notification_meeting_detected"}, {"subtitle", "Sub"}, {"appName", "Zoom"}});
  EXPECT_EQ(shown(kShowNotificationNativeEvent), 0u);
  EXPECT_TRUE(logs->contains(LogLevel::Warn,
                             "🔕 [EVENT] Recording is active, suppressing notification: mic_notification_meeting_detected - Sub"));

  recording->recording = false;
  emit("show-mic-notification", json(nullptr));
  ASSERT_EQ(shown(kShowNotificationNativeEvent), 1u);
  // The native payload has no subtitle; in this test that text appears only in the suppression log
  // line above.
  EXPECT_EQ(shell.events_named(kShowNotificationNativeEvent)[0].payload,
            (json{{"appName", "Unknown App"}, {"title", "mic_notification_meeting_detected"}}));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "✅ [EVENT] Native notification shown successfully"));
}

TEST_F(NotificationListeners, MeetingEndCardNeedsARecordingNowOrDuringTheMeeting) {
  const struct {
    bool recording_now;
    // Held as json so that rows can carry a wrong type. A null row stands for a payload without
    // the field, see the check before the assignment below.
    json was_recording;
    bool shown;
  } cases[] = {
      {false, true, true},  {false, false, false}, {false, nullptr, false}, {false, "yes", false},
      {true, false, true},  {true, nullptr, true},
  };
  // The rows share one fixture and its events pile up, so the expected number is a running total:
  // a suppressed row leaves it as it was, and the three shown rows bring it to 3.
  size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.was_recording.dump() + (c.recording_now ? " recording" : " idle"));
    recording->recording = c.recording_now;
    json payload = json::object();
    if (!c.was_recording.is_null()) payload["wasRecordingDuringSession"] = c.was_recording;
    emit("show-meeting-end-notification", payload);
    expected += c.shown;
    EXPECT_EQ(shown(kShowMeetingEndNotificationNativeEvent), expected);
  }
  EXPECT_EQ(shell.events_named(kShowMeetingEndNotificationNativeEvent)[0].payload,
            (json{{"appName", "mic_notification_meeting_completed"},
                  {"isMeetingEnd", true},
                  {"title", "mic_notification_meeting_ended"}}));
  EXPECT_TRUE(logs->contains(LogLevel::Warn,
                             "🔕 [EVENT] No recording in this session, suppressing meeting end notification: "
                             "mic_notification_meeting_ended - mic_notification_finalize_notes"));
}

TEST_F(NotificationListeners, PayloadThatIsNotJsonIsDropped) {
  // Calls the handlers directly, because emit() takes a json value and could not pass on broken
  // text.
  on_show_mic_notification(app, "abc");
  on_show_meeting_end_notification(app, "abc");
  // A fixed wait, since dropped input logs none of the lines that outcomes() counts. It gives work
  // started by mistake time to show up as an event.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(shell.events().empty());
  const auto errors = logs->messages(LogLevel::Error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].starts_with("❌ [EVENT] Failed to parse notification data: ")) << errors[0];
  EXPECT_TRUE(errors[1].starts_with("❌ [EVENT] Failed to parse meeting end notification data: ")) << errors[1];
}

TEST_F(NotificationListeners, AutoPauseAndSilenceCardsAlwaysShow) {
  for (bool now : {false, true}) {
    recording->recording = now;
    // One reminder gets null and the warning an object with an unrelated field: the content of the
    // payload plays no part in showing these cards.
    emit("show-auto-pause-reminder", json(nullptr));
    emit("recording-silence-warning", {{"anything", 1}});
  }
  EXPECT_EQ(shown(kShowAutoPauseReminderNativeEvent), 2u);
  EXPECT_EQ(shown(kShowSilenceWarningNativeEvent), 2u);
}

TEST_F(NotificationListeners, PanelFailureIsLogged) {
  // The failure is logged with the "Failed to show" prefix that outcomes() counts, so emit() still
  // returns normally for both events.
  shell.remove_window("notification");
  emit("recording-silence-warning", json(nullptr));
  emit("show-mic-notification", json(nullptr));
  EXPECT_TRUE(logs->contains(LogLevel::Error, "❌ [EVENT] Failed to show silence warning notification: Window not found"));
  EXPECT_TRUE(logs->contains(LogLevel::Error, "❌ [EVENT] Failed to show native notification: Window not found"));
}

}  // namespace
}  // namespace pexalo
