/*
 * Drives the microphone monitor's polling loop with a manual clock, a scripted detector and a fake
 * shell that records events. A test sets the detector's answer first, then calls start() or
 * next_poll(), which return once the polling task has finished a pass and pauses again. Since that
 * task runs on the executor, this hand-over is what makes the later assertions dependable. The
 * tests then read events, log lines and service flags for meeting start, the end after two free
 * polls, auto-pause, failures and shutdown. The final test checks the notification payload on its
 * own, without the loop.
 */
#include "services/detection/mic_monitor_service.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "base/log.hpp"
#include "platform/fake/fake_mic_detector.hpp"
#include "platform/fake/fake_shell.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Stands in for the recording side. It keeps a copy of each token it hands out, so a test can see
// whether the monitor cancelled the pending auto-pause.
class FakeRecordingLink final : public MeetingRecordingLink {
 public:
  bool is_recording() override { return recording.load(); }
  // The returned copy shares its cancelled state with the stored one; the lock is needed because
  // the polling task calls this while the test may be reading the list.
  CancellationToken spawn_auto_pause_task() override {
    std::lock_guard lock(mutex);
    armed.emplace_back();
    return armed.back();
  }
  // Returns a copy taken under the lock, so the caller's list does not change if another task is
  // armed later.
  std::vector<CancellationToken> armed_tasks() {
    std::lock_guard lock(mutex);
    return armed;
  }

  // Atomic because the test sets it while the polling task reads it.
  std::atomic<bool> recording{false};
  std::mutex mutex;
  std::vector<CancellationToken> armed;
};

ProcessInfo proc(uint32_t pid, std::string name) { return ProcessInfo{pid, std::move(name), std::nullopt}; }

// Real-time wait for a condition that another thread makes true.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 5000ms) {
  // Uses the real steady clock: the manual clock stands still until a test moves it and could
  // never reach a limit.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

class MicMonitorTest : public ::testing::Test {
 protected:
  // The App gets plain pointers to fixture members, and everything must be wired before start()
  // builds the service from it.
  MicMonitorTest() {
    app.shell = &shell;
    app.clock = &clock;
    app.executor = &executor;
    app.container = std::make_shared<Container>();
    app.mic_detector_factory = detectors->factory();
    app.meeting_recording = link;
  }
  ~MicMonitorTest() override {
    // Stopping comes before the executor shutdown. Tests that already stopped the monitor can pass
    // through here too, since a second stop only logs a warning. `monitor` is null if no service
    // was built.
    if (monitor) (void)monitor->stop_monitoring();
    executor.shutdown();
  }

  void start() {
    monitor = std::make_shared<MicMonitorService>(app, *app.mic_detector_factory());
    // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
    ASSERT_TRUE(monitor->start_monitoring());
    ASSERT_TRUE(wait_polls(1));
  }
  // True once `n` polls have run and the task pauses again.
  bool wait_polls(size_t n) {
    // A pause is recorded after each poll, so the number of sleeps counts finished polls. The
    // waiter check makes sure the task is really waiting on the clock, so that the next advance
    // wakes it.
    return eventually([&] { return clock.sleeps().size() >= n && clock.waiters() >= 1; });
  }
  void next_poll() {
    // Read before the clock moves; afterwards the new poll might already be counted and the wait
    // would ask for one too many.
    const size_t n = clock.sleeps().size();
    clock.advance(MicMonitorService::kPollPause);
    ASSERT_TRUE(wait_polls(n + 1)) << "poll " << n + 1 << " did not run";
  }
  size_t count(std::string_view event) { return shell.events_named(event).size(); }

  ManualClock clock;
  FakeShell shell;
  // Takes the clock, so it has to be declared after it.
  std::shared_ptr<FakeMicDetectorControl> detectors = std::make_shared<FakeMicDetectorControl>(clock);
  std::shared_ptr<FakeRecordingLink> link = std::make_shared<FakeRecordingLink>();
  App app;
  std::shared_ptr<MicMonitorService> monitor;
  // Declared last and therefore destroyed first, while the clock, shell and app its tasks use
  // still exist.
  TaskExecutor executor;
};

TEST_F(MicMonitorTest, MeetingStartsOnTheFirstInUsePollAndEndsAfterTwoFreePolls) {
  ScopedLogCapture cap;
  detectors->set_in_use({proc(100, "Zoom")});
  start();  // the first poll runs at once
  EXPECT_EQ(clock.sleeps().front(), 5s);
  ASSERT_EQ(count(kShowMicNotificationEvent), 1u);
  const json note = shell.events_named(kShowMicNotificationEvent)[0].payload;
  EXPECT_EQ(note["titleKey"], "mic_notification_meeting_detected");
  EXPECT_EQ(note["subtitle"], "Zoom");
  EXPECT_EQ(note["appName"], "Zoom");
  EXPECT_EQ(note["processes"], json::array({{{"pid", 100}, {"name", "Zoom"}, {"executable_path", nullptr}}}));
  ASSERT_EQ(count(kMicUsageChangedEvent), 1u);
  EXPECT_EQ(shell.events_named(kMicUsageChangedEvent)[0].payload["is_in_use"], true);
  EXPECT_TRUE(monitor->notification_shown());
  EXPECT_EQ(monitor->get_current_state().using_processes, std::vector<ProcessInfo>{proc(100, "Zoom")});

  // The usage event reports the release at once, raising its count to 2, while the meeting-end
  // event waits for a second free poll.
  detectors->set_free();
  next_poll();
  EXPECT_TRUE(cap->contains(LogLevel::Info, "🔄 [DEBOUNCE] Mic appears released (poll 1/2), waiting for confirmation"));
  EXPECT_EQ(count(kShowMeetingEndNotificationEvent), 0u);
  EXPECT_EQ(count(kMicUsageChangedEvent), 2u);

  next_poll();
  ASSERT_EQ(count(kShowMeetingEndNotificationEvent), 1u);
  EXPECT_EQ(shell.events_named(kShowMeetingEndNotificationEvent)[0].payload,
            (json{{"titleKey", "mic_notification_meeting_ended"},
                  {"subtitleKey", "mic_notification_finalize_notes"},
                  {"appNameKey", "mic_notification_meeting_completed"},
                  {"wasRecordingDuringSession", false}}));
  EXPECT_EQ(count(kMicUsageChangedEvent), 2u);  // still free: nothing changed
  EXPECT_FALSE(monitor->notification_shown());
  EXPECT_TRUE(link->armed_tasks().empty());  // no recording ran: nothing to auto-pause

  // A later meeting is announced again.
  detectors->set_in_use({proc(100, "Zoom")});
  next_poll();
  EXPECT_EQ(count(kShowMicNotificationEvent), 2u);
  // Four pauses: one after the poll in start() and one after each of the three next_poll() calls.
  EXPECT_EQ(clock.sleeps(), std::vector<Duration>(4, MicMonitorService::kPollPause));
}

TEST_F(MicMonitorTest, AReacquiredMicrophoneCancelsThePendingRelease) {
  ScopedLogCapture cap;
  detectors->set_in_use({proc(100, "Zoom")});
  start();
  detectors->set_free();
  next_poll();
  // Free, in use, free, free: the middle poll resets the count to 0, so the end comes on the
  // second of the last two polls and not on the first.
  detectors->set_in_use({proc(100, "Zoom")});
  next_poll();
  EXPECT_TRUE(cap->contains(LogLevel::Info,
                            "🔄 [DEBOUNCE] Pending release cancelled — mic reacquired (likely device switch)"));
  EXPECT_TRUE(cap->contains(LogLevel::Info,
                            "🔕 [MIC ONGOING] Microphone already in use, not showing notification for new apps"));
  EXPECT_EQ(count(kShowMicNotificationEvent), 1u);

  // The count of free polls started over: one free poll is not an end.
  detectors->set_free();
  next_poll();
  EXPECT_EQ(count(kShowMeetingEndNotificationEvent), 0u);
  next_poll();
  EXPECT_EQ(count(kShowMeetingEndNotificationEvent), 1u);
}

TEST_F(MicMonitorTest, ANewProcessIdReEmitsTheUsageButNotTheNotification) {
  ScopedLogCapture cap;
  // Both processes have pid 0, the value the detector reports when it finds no pid. New processes
  // are told apart by pid, so Slack goes unnoticed here.
  detectors->set_in_use({proc(0, "Zoom"), proc(0, "Slack")});
  start();
  // Same pid twice: only the first is new.
  EXPECT_EQ(std::ranges::count_if(cap->messages(LogLevel::Info),
                                  [](const std::string& m) { return m.starts_with("New process using microphone"); }),
            1);
  EXPECT_TRUE(cap->contains(LogLevel::Info, "New process using microphone: Zoom (PID: 0)"));

  // Slack's pid goes from 0 to 200, which counts as a new process and emits the usage again. The
  // microphone was in use throughout, so no second notification follows.
  detectors->set_in_use({proc(0, "Zoom"), proc(200, "Slack")});
  next_poll();
  EXPECT_EQ(count(kMicUsageChangedEvent), 2u);
  EXPECT_EQ(count(kShowMicNotificationEvent), 1u);

  // Only a process dropped, in use unchanged: no event.
  detectors->set_in_use({proc(200, "Slack")});
  next_poll();
  EXPECT_EQ(count(kMicUsageChangedEvent), 2u);
}

TEST_F(MicMonitorTest, ARecordedMeetingArmsTheAutoPauseAndANewMeetingCancelsIt) {
  ScopedLogCapture cap;
  detectors->set_in_use({proc(100, "Zoom")});
  // Set before start() because the first poll runs at once and must already see the recording.
  link->recording = true;
  start();
  EXPECT_TRUE(monitor->was_recording_during_session());
  // The recording goes on after the call; the flag stays set.
  link->recording = false;
  detectors->set_free();
  next_poll();
  next_poll();
  ASSERT_EQ(count(kShowMeetingEndNotificationEvent), 1u);
  EXPECT_EQ(shell.events_named(kShowMeetingEndNotificationEvent)[0].payload["wasRecordingDuringSession"], true);
  // Taken before the new meeting starts; the copy still shows the later cancellation because
  // tokens share their state.
  auto armed = link->armed_tasks();
  ASSERT_EQ(armed.size(), 1u);
  EXPECT_FALSE(armed[0].is_cancelled());
  // The flag is reset when the meeting ends, yet the event above carries true: the payload has to
  // be built before the reset.
  EXPECT_FALSE(monitor->was_recording_during_session());

  detectors->set_in_use({proc(300, "Microsoft Teams")});
  next_poll();
  EXPECT_TRUE(armed[0].is_cancelled());
  EXPECT_TRUE(cap->contains(LogLevel::Info, "🚫 [AUTO-PAUSE] Meeting in progress — cancelling pending auto-pause"));
  EXPECT_EQ(link->armed_tasks().size(), 1u);
}

TEST_F(MicMonitorTest, AFailedPassChangesNothing) {
  ScopedLogCapture cap;
  detectors->set_in_use({proc(100, "Zoom")});
  start();
  detectors->set_error(std::string("server gone"));
  next_poll();
  EXPECT_TRUE(cap->contains(LogLevel::Error, "Failed to check microphone usage: Audio device error: server gone"));
  // The last good state survives the error, and no usage event is sent for it.
  EXPECT_TRUE(monitor->get_current_state().is_in_use);
  EXPECT_EQ(count(kMicUsageChangedEvent), 1u);
  // A failed pass is not a free poll: the meeting needs two real free polls to end.
  detectors->set_free();
  next_poll();
  EXPECT_EQ(count(kShowMeetingEndNotificationEvent), 0u);
  next_poll();
  EXPECT_EQ(count(kShowMeetingEndNotificationEvent), 1u);
}

TEST_F(MicMonitorTest, AFailedNotificationIsNotRetriedDuringTheMeeting) {
  ScopedLogCapture cap;
  // The order matters: the usage event uses up the first failure and the notification the second.
  // One more event before them would let the notification through.
  shell.fail("emit_all", "window gone", 2);  // the usage event and the notification
  detectors->set_in_use({proc(100, "Zoom")});
  start();
  EXPECT_TRUE(cap->contains(LogLevel::Error, "❌ Failed to emit mic notification event: window gone"));
  EXPECT_FALSE(monitor->notification_shown());
  // Emitting works again by now, but the microphone was already in use on the previous poll, so
  // this is no new start.
  next_poll();
  EXPECT_EQ(count(kShowMicNotificationEvent), 0u);
}

TEST_F(MicMonitorTest, StopDuringAPassLetsTheCycleFinishThenEndsTheTask) {
  ScopedLogCapture cap;
  detectors->set_in_use({proc(100, "Zoom")});
  // Built by hand because start() waits for the task to pause, which does not happen when it is
  // stopped during its first pass.
  monitor = std::make_shared<MicMonitorService>(app, *app.mic_detector_factory());
  // Runs inside the pass, so stop_monitoring() must not wait for the task to end, or the two would
  // block each other.
  detectors->set_pass_hook([this] { (void)monitor->stop_monitoring(); });
  ASSERT_TRUE(monitor->start_monitoring());
  ASSERT_TRUE(eventually([&] { return cap->contains(LogLevel::Info, "Microphone monitoring stopped"); }));
  // The cycle in progress ran to its end and announced the meeting; nothing followed.
  EXPECT_EQ(count(kShowMicNotificationEvent), 1u);
  EXPECT_EQ(detectors->passes(), 1);
  EXPECT_FALSE(monitor->is_monitoring());
}

TEST_F(MicMonitorTest, StopWhileThePollingTaskPausesEndsItWithoutAnotherPass) {
  ScopedLogCapture cap;
  detectors->set_in_use({proc(100, "Zoom")});
  start();
  ASSERT_TRUE(monitor->stop_monitoring());
  EXPECT_FALSE(monitor->notification_shown());
  // The clock is not moved, so the stop itself has to cut the 5 s pause short.
  ASSERT_TRUE(eventually([&] { return cap->contains(LogLevel::Info, "Microphone monitoring stopped"); }));
  EXPECT_EQ(detectors->passes(), 1);
  EXPECT_EQ(count(kShowMeetingEndNotificationEvent), 0u);

  // Stopping twice is a success with a warning; the fixture's destructor depends on that.
  ASSERT_TRUE(monitor->stop_monitoring());
  EXPECT_TRUE(cap->contains(LogLevel::Warn, "Microphone monitoring is not running"));
}

TEST_F(MicMonitorTest, TheProcessEndingEndsThePollingTaskWhileMonitoringIsOn) {
  ScopedLogCapture cap;
  start();  // the task now pauses 5 s on a clock that no one moves
  std::atomic<bool> shut_down{false};
  // Shutdown runs on its own thread so that a hang shows up as a failed expectation after 5 s and
  // does not block the whole test run. The destructor calls shutdown once more, so repeating it
  // must do no harm.
  std::thread ending([&] {
    executor.shutdown();
    shut_down = true;
  });
  const bool ended = eventually([&] { return shut_down.load(); });
  if (!ended) (void)monitor->stop_monitoring();  // lets the thread finish when the fault is there
  ending.join();
  EXPECT_TRUE(ended) << "the executor waited for the polling task";
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Microphone monitoring stopped"));
  EXPECT_EQ(detectors->passes(), 1);
}

TEST(MicNotificationPayload, TitleAndSubtitleFollowTheProcessNames) {
  struct Case {
    std::vector<std::string> names;
    std::string title_key;
    std::string subtitle;
    std::string app_name;
  };
  // Up to three names are listed in full. From four on, the subtitle keeps two and counts the
  // rest: 4 names give "and 2 more", 5 give "and 3 more". `appName` keeps the full list. Slack
  // makes a huddle only when it is alone.
  const std::vector<Case> cases = {
      {{"Slack"}, "mic_notification_huddle_detected", "Slack", "Slack"},
      {{"Zoom", "Slack"}, "mic_notification_meeting_detected", "Zoom, Slack", "Zoom, Slack"},
      {{"Zoom", "Slack", "Firefox"}, "mic_notification_meeting_detected", "Zoom, Slack, Firefox",
       "Zoom, Slack, Firefox"},
      {{"Zoom", "Slack", "Firefox", "Skype"}, "mic_notification_meeting_detected", "Zoom, Slack and 2 more",
       "Zoom, Slack, Firefox, Skype"},
      {{"Zoom", "Slack", "Firefox", "Skype", "Opera"}, "mic_notification_meeting_detected",
       "Zoom, Slack and 3 more", "Zoom, Slack, Firefox, Skype, Opera"},
      {{}, "mic_notification_meeting_detected", "", ""},
  };
  for (const auto& c : cases) {
    std::vector<ProcessInfo> processes;
    for (size_t i = 0; i < c.names.size(); ++i) processes.push_back(proc(static_cast<uint32_t>(i + 1), c.names[i]));
    const json payload = mic_notification_payload(processes);
    EXPECT_EQ(payload["titleKey"], c.title_key) << c.subtitle;
    EXPECT_EQ(payload["subtitle"], c.subtitle);
    EXPECT_EQ(payload["appName"], c.app_name);
    EXPECT_EQ(payload["processes"].size(), c.names.size());
  }
}

}  // namespace
}  // namespace pexalo
