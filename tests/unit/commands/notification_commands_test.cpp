// The notification commands through the dispatcher: the panel commands' arguments and rejections,
// and the recording start from a notification with its desktop preparation.

#include "commands/notification.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "command_fixture.hpp"
#include "services/notification/notification_panel.hpp"
#include "services/notification/notification_recording_start.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using testing_support::CommandFixture;

// The notification service and the recording starter are installed through free functions and
// outlive a single test, so this fixture sets both when it is built and resets both when it goes.
class NotificationCommands : public CommandFixture {
 protected:
  NotificationCommands() {
    EXPECT_TRUE(register_notification_commands(dispatcher));
    shell.set_monitors({MonitorInfo{"m", {0, 0}, {1920, 1080}, 1.0}});
    shell.add_window("notification", FakeWindow{.size = {470, 90}});
    // Visible from the start, so that a recording start has a window to hide.
    shell.add_window("main", FakeWindow{.visible = true});
    // No executor: the asynchronous command is answered inline; shows run after the ready signal.
    replace_notification_service(std::make_shared<NotificationService>());
    set_notification_recording_starter([this](App&) -> std::expected<void, AppError> {
      // Counted before the error is looked at, so refused starts count as well.
      ++starts;
      if (start_error) return std::unexpected(*start_error);
      return {};
    });
  }
  // The starter captures this fixture's address and must be removed before the fixture is gone.
  ~NotificationCommands() override {
    set_notification_recording_starter(nullptr);
    replace_notification_service(nullptr);
  }

  // Compares only the beginning of each recorded call, so whatever follows the name does not
  // matter.
  bool shell_called(std::string_view prefix) {
    for (auto& c : shell.calls()) {
      if (c.starts_with(prefix)) return true;
    }
    return false;
  }

  int starts = 0;
  // While this is empty the starter succeeds.
  std::optional<AppError> start_error;
};

TEST_F(NotificationCommands, PanelCommandsCallTheServiceAndRejectWithItsText) {
  // Initialising twice must succeed both times, as a page can ask again.
  EXPECT_EQ(call("init_notification_panel"), json(nullptr));
  EXPECT_EQ(call("init_notification_panel"), json(nullptr));
  // The panel conversion is queued for the main thread, so the queue is run before the window is
  // inspected.
  shell.drain_main();
  EXPECT_TRUE(shell.window("notification")->floating_panel);

  EXPECT_EQ(call("notification_react_ready"), json(nullptr));
  EXPECT_EQ(call("show_notification_native", {{"title", "mic_notification_meeting_detected"}, {"appName", "Zoom"}}),
            json(nullptr));
  EXPECT_EQ(shell.events_named(kShowNotificationNativeEvent).size(), 1u);  // shown before resolving
  EXPECT_EQ(call("show_meeting_end_notification_native", {{"title", "t"}, {"appName", "a"}}), json(nullptr));
  EXPECT_EQ(shell.events_named(kShowMeetingEndNotificationNativeEvent).size(), 1u);
  EXPECT_EQ(call("test_notification_native"), json(nullptr));
  // The command takes no arguments and sends these fixed texts. back() is needed because the show
  // above has already recorded an event of the same name.
  EXPECT_EQ(shell.events_named(kShowNotificationNativeEvent).back().payload,
            (json{{"appName", "Chrome, Zoom"}, {"title", "Meeting detected"}}));

  // Without a monitor there is no place to put the panel, so showing fails; later, without the
  // window, closing fails. Both texts reach the page with no prefix added.
  shell.set_monitors({});
  EXPECT_EQ(call("show_meeting_end_notification_native", {{"title", "t"}, {"appName", "a"}}),
            std::unexpected(std::string("No primary monitor available")));
  shell.remove_window("notification");
  EXPECT_EQ(call("close_notification_panel"), std::unexpected(std::string("Notification window not found")));
}

TEST_F(NotificationCommands, ShowWithoutTitleIsRejectedBeforeAnythingRuns) {
  // Drops the calls recorded so far, so that an empty list at the end proves the arguments were
  // checked before the shell was touched.
  shell.clear_calls();
  auto r = call("show_notification_native", {{"appName", "Zoom"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("title"), std::string::npos) << r.error();
  // A title of the wrong type is rejected just like a missing one.
  r = call("show_meeting_end_notification_native", {{"title", 5}, {"appName", "Zoom"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(shell.calls().empty());
}

// The starter's error reads "Recording error: Microphone permission denied". It is wrapped into a
// second recording error with "Failed to start recording: ", and the command puts the same words
// in front once more, which gives the doubled text.
TEST_F(NotificationCommands, RefusedStartRejectsWithTheDoubledTextAndTouchesNothing) {
  start_error = AppError::recording("Microphone permission denied");
  auto r = call("handle_start_recording_from_notification");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Failed to start recording: Recording error: Failed to start recording: Recording error: "
            "Microphone permission denied");
  // The start comes before the event, the hiding and the desktop hooks, so a refusal leaves all of
  // them undone.
  EXPECT_TRUE(shell.events_named(kRecordingStartedFromNotificationEvent).empty());
  EXPECT_FALSE(shell_called("hide_window"));
  EXPECT_TRUE(hooks.calls().empty());
  EXPECT_TRUE(shell.window("main")->visible);
}

TEST_F(NotificationCommands, StartHidesAVisibleMainWindowAndPreparesTheDesktop) {
  ScopedLogCapture logs;
  EXPECT_EQ(call("handle_start_recording_from_notification"), json(nullptr));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(shell.events_named(kRecordingStartedFromNotificationEvent).size(), 1u);
  EXPECT_FALSE(shell.window("main")->visible);
  // The order counts: the overlay is placed before its visibility is updated, and the tray menu
  // comes last.
  EXPECT_EQ(hooks.calls(), (std::vector<std::string>{"set_overlay_to_default_position", "update_overlay_visibility",
                                                     "update_system_tray_menu"}));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Hiding main window after starting recording from notification"));
}

TEST_F(NotificationCommands, StartWithTheMainWindowHiddenSendsNoHide) {
  shell.hide_window("main");
  // The test's own hide above is recorded too and would otherwise be taken for one sent by the
  // command.
  shell.clear_calls();
  EXPECT_EQ(call("handle_start_recording_from_notification"), json(nullptr));
  EXPECT_FALSE(shell_called("hide_window"));
  // A hidden main window skips only the hide; the three desktop hooks still run.
  EXPECT_EQ(hooks.calls().size(), 3u);
}

TEST_F(NotificationCommands, OverlayFailureRejectsSkipsTheTrayAndKeepsTheRecording) {
  // This step's failure is passed on to the page, unlike those in the next test. The tray update
  // comes after it and is skipped, while the start and its event came earlier and stand.
  hooks.fail("update_overlay_visibility", "overlay window missing");
  auto r = call("handle_start_recording_from_notification");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Failed to complete post-recording setup: Window management error: Failed to update overlay "
            "visibility: overlay window missing");
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(shell.events_named(kRecordingStartedFromNotificationEvent).size(), 1u);
  EXPECT_EQ(hooks.calls(), (std::vector<std::string>{"set_overlay_to_default_position", "update_overlay_visibility"}));
}

TEST_F(NotificationCommands, OtherSetupFailuresAreOnlyLogged) {
  ScopedLogCapture logs;
  // Four steps fail in one call, which shows that none of them keeps the later ones from running.
  hooks.fail("set_overlay_to_default_position", "no primary");
  hooks.fail("update_system_tray_menu", "no indicator");
  shell.fail("hide_window", "busy");
  shell.fail("emit_all", "closed");
  EXPECT_EQ(call("handle_start_recording_from_notification"), json(nullptr));
  EXPECT_TRUE(logs->contains(LogLevel::Error, "Failed to emit recording started event: closed"));
  EXPECT_TRUE(logs->contains(LogLevel::Error, "Failed to hide main window: busy"));
  EXPECT_TRUE(logs->contains(LogLevel::Error,
                             "Failed to set overlay to default position after notification recording: no primary"));
  EXPECT_TRUE(
      logs->contains(LogLevel::Error, "Failed to update system tray menu after notification recording: no indicator"));
}

TEST_F(NotificationCommands, TrayTakeNotesEmitsTheSameEvent) {
  // The tray path calls the two steps directly, without the dispatcher. One event in total means
  // that just one of the steps emits it.
  ASSERT_TRUE(handle_start_recording_action(app));
  ASSERT_TRUE(handle_post_recording_setup(app, "system tray"));
  EXPECT_EQ(shell.events_named(kRecordingStartedFromNotificationEvent).size(), 1u);
}

}  // namespace
}  // namespace pexalo
