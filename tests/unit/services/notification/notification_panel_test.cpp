// The notification panel service on the fake shell: the one-time set-up, the show sequences and
// their payloads, the meeting card's wait for the page, the pointer tracker and close.

#include "services/notification/notification_panel.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "base/executor.hpp"
#include "base/log.hpp"
#include "platform/fake/fake_shell.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Polls in real time, because the service's threads run freely while their sleeps follow the
// test's ManualClock. The condition is tried before the deadline, so it runs at least once.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The card is 470x90 on a 1920x1080 monitor at scale 1.0, and it starts hidden, so a visible card
// proves that a show ran. Background tasks run on the executor and sleep on the manual clock, so
// their delays pass only when a test advances it.
class NotificationPanel : public ::testing::Test {
 protected:
  NotificationPanel() {
    shell.set_monitors({MonitorInfo{"m", {0, 0}, {1920, 1080}, 1.0}});
    shell.add_window("notification", FakeWindow{.size = {470, 90}});
    shell.add_window("main", FakeWindow{.visible = true});
    app.shell = &shell;
    app.clock = &clock;
    app.executor = &executor;
  }
  ~NotificationPanel() override {
    service.reset();  // wakes the tasks still sleeping, so the executor can finish
  }

  // Waits until `n` sleeps were started on the clock and `sleepers` threads are blocked in one.
  void wait_sleeps(size_t n, int sleepers = 1) {
    // sleeps() counts the sleeps started so far, while waiters() tells that a thread is blocked
    // right now. Advancing before the thread is blocked would make its next sleep start from the
    // later time. A failed ASSERT leaves just this helper, not the test body.
    ASSERT_TRUE(eventually([&] { return clock.sleeps().size() >= n && clock.waiters() >= sleepers; }))
        << clock.sleeps().size() << " sleeps, " << clock.waiters() << " waiting";
  }
  size_t count(std::string_view event) { return shell.events_named(event).size(); }
  size_t calls_of(std::string_view op) {
    size_t n = 0;
    for (auto& c : shell.calls()) n += c.starts_with(op);
    return n;
  }

  // Members are destroyed in reverse order, so the executor goes before the clock, app and shell
  // that its tasks use.
  FakeShell shell;
  ManualClock clock;
  App app;
  ScopedLogCapture logs;
  TaskExecutor executor;
  std::unique_ptr<NotificationService> service = std::make_unique<NotificationService>();
};

// Four threads race through init_panel and two shows follow, yet the shell must record a single
// conversion.
TEST_F(NotificationPanel, SetUpRunsOnceWhateverCallsIt) {
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) callers.emplace_back([&] { ASSERT_TRUE(service->init_panel(app)); });
  for (auto& t : callers) t.join();
  ASSERT_TRUE(service->show_silence_warning_notification(app));
  ASSERT_TRUE(service->show_auto_pause_reminder_notification(app));
  // Off the main thread the conversion may still be queued, so the queue is emptied before the
  // checks.
  shell.drain_main();
  EXPECT_EQ(calls_of("make_floating_panel"), 1u);
  EXPECT_TRUE(shell.window("notification")->floating_panel);
  EXPECT_TRUE(logs->contains(LogLevel::Info, "✅ [NOTIFICATION NATIVE] Panel initialized successfully on main thread"));
}

TEST_F(NotificationPanel, SetUpOnTheMainThreadConvertsBeforeReturning) {
  // Inside a main-thread task the conversion has to run directly: if it were queued, it could not
  // start before this lambda returns and the inner check would fail.
  shell.post_to_main([&] {
    ASSERT_TRUE(service->init_panel(app));
    EXPECT_TRUE(shell.window("notification")->floating_panel);
  });
  shell.drain_main();
  EXPECT_TRUE(shell.window("notification")->floating_panel);
}

// The page never signals and the clock never moves, so these three shows are proved not to wait as
// the meeting card does. Hiding the card before each case keeps the visibility check from passing
// on the previous show.
TEST_F(NotificationPanel, ShowsEmitTheirPayloadAndShowTheWindowWithoutWaitingForThePage) {
  struct Case {
    std::function<PanelResult()> show;
    std::string_view event;
    json payload;
  };
  const Case cases[] = {
      {[&] { return service->show_meeting_end_notification(app, "mic_notification_meeting_ended", "Zoom"); },
       kShowMeetingEndNotificationNativeEvent,
       {{"appName", "Zoom"}, {"isMeetingEnd", true}, {"title", "mic_notification_meeting_ended"}}},
      {[&] { return service->show_silence_warning_notification(app); }, kShowSilenceWarningNativeEvent,
       {{"isSilenceWarning", true}}},
      {[&] { return service->show_auto_pause_reminder_notification(app); }, kShowAutoPauseReminderNativeEvent,
       {{"isAutoPauseReminder", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    shell.hide_window("notification");
    ASSERT_FALSE(service->react_ready());
    ASSERT_TRUE(c.show());
    auto events = shell.events_named(c.event);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, c.payload);
    EXPECT_EQ(events[0].payload.dump(), c.payload.dump());  // keys in alphabetical order
    EXPECT_TRUE(shell.window("notification")->visible);
    // x = 1920 - 470 = 1450 with no right margin, and y is the top margin of 50.
    EXPECT_EQ(shell.window("notification")->position, (Point{1450, 50}));
  }
}

// The flag is checked at 0, 100, 200 and 300 ms. Readiness comes at 250 ms, halfway through the
// third sleep, and does not cut that sleep short, so the fourth check is the first to see it. That
// is the 4 in the log line.
TEST_F(NotificationPanel, MeetingCardShowsAtTheCheckAfterThePageIsReady) {
  ASSERT_TRUE(service->init_panel(app));
  ASSERT_TRUE(service->show_notification(app, "mic_notification_meeting_detected", "Zoom"));
  EXPECT_EQ(count(kShowNotificationNativeEvent), 0u);  // scheduled, not shown
  wait_sleeps(1);
  clock.advance(100ms);
  wait_sleeps(2);
  clock.advance(100ms);
  wait_sleeps(3);
  clock.advance(50ms);
  ASSERT_TRUE(service->notification_react_ready());  // at 250 ms
  // Gives the task real time to show the card too early, if it were going to.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(count(kShowNotificationNativeEvent), 0u);
  clock.advance(50ms);  // the 300 ms check
  ASSERT_TRUE(eventually([&] { return count(kShowNotificationNativeEvent) == 1; }));
  EXPECT_EQ(shell.events_named(kShowNotificationNativeEvent)[0].payload,
            (json{{"appName", "Zoom"}, {"title", "mic_notification_meeting_detected"}}));
  // The event goes out before the window is shown, so seeing the event does not yet mean the
  // window is visible.
  ASSERT_TRUE(eventually([&] { return shell.window("notification")->visible; }));
  EXPECT_TRUE(logs->contains(LogLevel::Info,
                             "🔔 [NOTIFICATION NATIVE] React component ready after 4 attempts, showing notification"));
}

// Twenty sleeps of 100 ms make up the two seconds. In round i, (i - 1) * 100 ms have passed, so
// the card is last seen absent at 1900 ms and the twentieth advance brings it out.
TEST_F(NotificationPanel, MeetingCardShowsAfterTwoSecondsWhenThePageNeverSignals) {
  ASSERT_TRUE(service->test_notification(app));
  for (size_t i = 1; i <= 20; ++i) {
    wait_sleeps(i);
    EXPECT_EQ(count(kShowNotificationNativeEvent), 0u) << "after " << i - 1 << " sleeps";
    clock.advance(100ms);
  }
  ASSERT_TRUE(eventually([&] { return count(kShowNotificationNativeEvent) == 1; }));
  EXPECT_EQ(shell.events_named(kShowNotificationNativeEvent)[0].payload,
            (json{{"appName", "Chrome, Zoom"}, {"title", "Meeting detected"}}));
  EXPECT_TRUE(logs->contains(
      LogLevel::Info, "🔔 [NOTIFICATION NATIVE] React component still not ready after 2s, showing notification anyway"));
}

// With the flag set, the event is out before show_notification returns, as the clock is not moved.
// A flag cleared by close_panel would send the second card into the wait.
TEST_F(NotificationPanel, ReadyPageShowsTheMeetingCardAtOnceAndTheFlagSurvivesHides) {
  ASSERT_TRUE(service->init_panel(app));
  ASSERT_TRUE(service->notification_react_ready());
  ASSERT_TRUE(service->show_notification(app, "t", "a"));
  EXPECT_EQ(count(kShowNotificationNativeEvent), 1u);
  shell.drain_main();
  ASSERT_TRUE(service->close_panel(app));
  shell.drain_main();
  ASSERT_TRUE(service->show_notification(app, "t2", "a"));
  EXPECT_EQ(count(kShowNotificationNativeEvent), 2u);
}

// init_panel resets the flag, so a signal counts only when it comes after the set-up; this card
// goes into the wait.
TEST_F(NotificationPanel, ReadySignalBeforeTheSetUpIsClearedByIt) {
  ASSERT_TRUE(service->notification_react_ready());
  ASSERT_TRUE(service->init_panel(app));
  EXPECT_FALSE(service->react_ready());
  ASSERT_TRUE(service->show_notification(app, "t", "a"));
  EXPECT_EQ(count(kShowNotificationNativeEvent), 0u);
}

// Without a window init_panel still succeeds and leaves the error to the log, while the direct
// shows and close return it. The meeting card's caller has its answer before the wait ends, so
// that failure can only be logged.
TEST_F(NotificationPanel, WithoutTheWindowEveryShowFailsAndNothingIsEmitted) {
  shell.remove_window("notification");
  ASSERT_TRUE(service->init_panel(app));
  shell.drain_main();
  EXPECT_TRUE(logs->contains(LogLevel::Error, "❌ [NOTIFICATION NATIVE] Notification window not found"));
  EXPECT_EQ(service->show_silence_warning_notification(app).error(), "Window not found");
  EXPECT_EQ(service->show_meeting_end_notification(app, "t", "a").error(), "Window not found");
  EXPECT_EQ(service->close_panel(app).error(), "Notification window not found");
  ASSERT_TRUE(service->show_notification(app, "t", "a"));  // deferred: succeeds now
  for (size_t i = 1; i <= 20; ++i) {
    wait_sleeps(i);
    clock.advance(100ms);
  }
  ASSERT_TRUE(eventually([&] {
    return logs->contains(LogLevel::Error, "❌ [NOTIFICATION NATIVE] Failed to show delayed notification: Window not found");
  }));
  EXPECT_TRUE(shell.events().empty());
}

// The sequence is broken one step later each time: placing, emitting, showing. The step's error is
// returned and the later steps must not run.
TEST_F(NotificationPanel, FailedStepsStopTheSequence) {
  // Placement fails: nothing emitted, nothing shown.
  shell.set_monitors({});
  EXPECT_EQ(service->show_silence_warning_notification(app).error(), "No primary monitor available");
  EXPECT_TRUE(shell.events().empty());
  EXPECT_FALSE(shell.window("notification")->visible);
  shell.set_monitors({MonitorInfo{"m", {0, 0}, {1920, 1080}, 1.0}});
  // The payload cannot be emitted: the window stays hidden.
  shell.fail("emit_all", "page gone", 1);
  EXPECT_EQ(service->show_silence_warning_notification(app).error(), "page gone");
  EXPECT_FALSE(shell.window("notification")->visible);
  // Showing fails: the shell's text, and no tracker starts.
  shell.fail("show_window", "unmapped", 1);
  EXPECT_EQ(service->show_silence_warning_notification(app).error(), "unmapped");
  // A tracker started by mistake would reach its first sleep in this time.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(NotificationPanel, CloseOnTheMainThreadReportsAFailedHide) {
  ASSERT_TRUE(service->show_silence_warning_notification(app));
  shell.fail("hide_window", "busy", 1);
  PanelResult failed;
  // Starts as an error, so a success read later can only come from the lambda.
  PanelResult ok = std::unexpected(std::string("not run"));
  shell.post_to_main([&] {
    failed = service->close_panel(app);
    ok = service->close_panel(app);
  });
  shell.drain_main();
  EXPECT_EQ(failed.error(), "Failed to hide window: busy");
  EXPECT_TRUE(ok);
  EXPECT_FALSE(shell.window("notification")->visible);
  // Hidden already: hiding again still succeeds.
  shell.post_to_main([&] { ok = service->close_panel(app); });
  shell.drain_main();
  EXPECT_TRUE(ok);
}

// The window spans x from 100 to 100 + 470 = 570 and y from 50 to 50 + 90 = 140, both ends
// included, so (570, 140) is inside and x = 570.5 is not.
TEST(PointerOverWindow, EdgesCountAsInside) {
  const Point pos{100, 50};
  const Size size{470, 90};
  const struct {
    Point pointer;
    bool inside;
  } cases[] = {
      {{100, 50}, true},  {{570, 140}, true}, {{570, 50}, true},   {{300, 100}, true},
      {{99.5, 60}, false}, {{570.5, 60}, false}, {{300, 49.9}, false}, {{300, 140.1}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pointer_over_window(c.pointer, pos, size), c.inside) << c.pointer.x << "," << c.pointer.y;
  }
}

// The tracker sleeps 100 ms, compares the pointer with the card and emits only when the answer has
// changed. It begins as "not over", so a pointer already there gives an enter at the first check.
// Waiting for the next sleep before each advance ensures that the previous check is complete.
TEST_F(NotificationPanel, TrackerEmitsEnterAndExitOnChangesAndEndsWhenHidden) {
  shell.set_pointer({1450, 50});  // the card's top-left corner: already over it when shown
  ASSERT_TRUE(service->show_silence_warning_notification(app));
  wait_sleeps(1);
  clock.advance(100ms);
  ASSERT_TRUE(eventually([&] { return count(kNativeMouseEnterEvent) == 1; }));
  wait_sleeps(2);
  clock.advance(100ms);  // still over it: nothing new
  wait_sleeps(3);
  EXPECT_EQ(count(kNativeMouseEnterEvent), 1u);
  shell.set_pointer({1449, 50});
  clock.advance(100ms);
  ASSERT_TRUE(eventually([&] { return count(kNativeMouseExitEvent) == 1; }));
  wait_sleeps(4);
  // A failed emission is logged and the tracker goes on with its flag updated.
  shell.set_pointer({1500, 100});
  shell.fail("emit_all", "closed", 1);
  clock.advance(100ms);
  ASSERT_TRUE(eventually([&] { return logs->contains(LogLevel::Error, "Failed to emit native mouse enter: closed"); }));
  wait_sleeps(5);
  EXPECT_EQ(count(kNativeMouseEnterEvent), 1u);
  // The next wake-up finds the window hidden and ends the loop without another sleep, so the total
  // stays at five.
  shell.hide_window("notification");
  clock.advance(100ms);
  // The tracker ended: no further sleep is started.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(clock.sleeps().size(), 5u);
  EXPECT_EQ(clock.waiters(), 0);
}

// Each tracker keeps its own inside state, so one pointer over the card gives two enter events.
// Both must be blocked before the single advance.
TEST_F(NotificationPanel, EachShowRunsItsOwnTracker) {
  shell.set_pointer({1500, 100});
  ASSERT_TRUE(service->show_silence_warning_notification(app));
  ASSERT_TRUE(service->show_auto_pause_reminder_notification(app));
  wait_sleeps(2, 2);
  clock.advance(100ms);
  ASSERT_TRUE(eventually([&] { return count(kNativeMouseEnterEvent) == 2; }));
}

TEST_F(NotificationPanel, TheProcessEndingEndsTheTrackerOfAShownPanel) {
  ASSERT_TRUE(service->show_silence_warning_notification(app));
  wait_sleeps(1);  // the panel stays shown: only the process end can stop the tracker
  std::atomic<bool> shut_down{false};
  // shutdown() waits for running tasks, so it gets its own thread: a tracker that did not stop
  // would otherwise hang the test instead of failing it.
  std::thread ending([&] {
    executor.shutdown();
    shut_down = true;
  });
  const bool ended = eventually([&] { return shut_down.load(); });
  if (!ended) service.reset();  // lets the thread finish when the fault is there
  ending.join();
  EXPECT_TRUE(ended) << "the executor waited for the pointer tracker";
}

}  // namespace
}  // namespace pexalo
