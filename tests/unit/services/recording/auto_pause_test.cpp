/*
 * Exercises the automatic pause that follows the end of a meeting, from the environment value to
 * the paused recording. The value is parsed into seconds and clamped into a Duration; the task
 * sleeps that long on the app's clock, then looks at the shared recording state, pauses it if it
 * is still running and emits a reminder through the shell. The fixture runs the task on real
 * threads over a manual clock, so a test must wait until the task is blocked before it advances
 * the time. The last test leaves app.clock unset and ends the wait by cancelling.
 */
#include "services/recording/auto_pause.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/app.hpp"
#include "base/log.hpp"
#include "platform/fake/fake_shell.hpp"
#include "services/detection/mic_monitor_service.hpp"
#include "services/notification/notification_events.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;

// A value counts when, after trimming Unicode white space, it is an optional single plus and ASCII
// digits that fit in 64 bits. Everything else gives the default of 120. Zero is a real value, not
// a request for the default.
TEST(AutoPauseDelay, EnvironmentValueRule) {
  struct Case {
    std::optional<std::string_view> value;
    uint64_t secs;
  };
  const Case cases[] = {
      {std::nullopt, 120},
      {"", 120},
      {"abc", 120},
      {"-5", 120},
      {"1.5", 120},
      {"+", 120},
      {"-", 120},
      {"++3", 120},
      {"3 0", 120},
      {"18446744073709551616", 120},  // one above the u64 range
      {"99999999999999999999", 120},
      {"30\xff", 120},                  // not UTF-8
      {"30", 30},
      {" \t30\t ", 30},
      {"+30", 30},
      {"\u00a0\u300030\u2028", 30},      // Unicode white space around it
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"\uff13\uff10", 120},              // full-width digits are not digits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_auto_pause_secs(c.value), c.secs) << (c.value ? std::string(*c.value) : "<unset>");
  }
}

TEST(AutoPauseDelay, HugeDelaysAreClampedBeforeTheyBecomeADuration) {
  EXPECT_EQ(auto_pause_wait(120), std::chrono::seconds(120));
  EXPECT_EQ(auto_pause_wait(0), Duration::zero());
  // A number of seconds too large for Duration becomes its maximum; wrapping round could give a
  // negative wait that ends at once.
  EXPECT_EQ(auto_pause_wait(std::numeric_limits<uint64_t>::max()), Duration::max());
  EXPECT_EQ(auto_pause_wait(std::numeric_limits<int64_t>::max()), Duration::max());
  // Any wait the clock can express at all still lies in the future.
  EXPECT_GT(real_clock().deadline_after(auto_pause_wait(10'000'000'000ull)), real_clock().now());
}

class AutoPauseTask : public ::testing::Test {
 protected:
  AutoPauseTask() {
    app.shell = &shell;
    app.container = std::make_shared<Container>();
    app.clock = &clock;
    app.executor = &executor;
  }
  // app is declared after the executor and so is destroyed before it. Shutting down here lets the
  // tasks finish while app is still there.
  ~AutoPauseTask() override { executor.shutdown(); }

  void set_recording(bool recording, bool paused) {
    auto rs = app.container->state->recording_state->write();
    rs->is_recording = recording;
    rs->is_paused = paused;
  }
  bool paused() { return app.container->state->recording_state->read()->is_paused; }
  size_t reminders() { return shell.events_named(kShowAutoPauseReminderEvent).size(); }

  // Runs the task on a thread of its own, waits for it to sleep, and moves the clock by `advance`.
  void run_and_advance(uint64_t delay, Duration advance, const CancellationToken& token = {}) {
    std::thread t([&] { run_auto_pause_task(app, token, delay); });
    // The task's deadline is set when it starts to sleep. An advance made earlier would be lost,
    // and join would then wait for a time that never comes.
    ASSERT_TRUE(clock.wait_for_waiters(1));
    clock.advance(advance);
    t.join();
  }

  FakeShell shell;
  ManualClock clock;
  TaskExecutor executor;
  App app;
  ScopedLogCapture logs;
};

TEST_F(AutoPauseTask, PausesARecordingStillRunningAfterTheDelayAndTellsThePages) {
  set_recording(true, false);
  std::thread t([&] { run_auto_pause_task(app, {}, 120); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  // One second short of the delay, so the next advance lands exactly on 120 s and shows that the
  // limit is inclusive.
  clock.advance(119s);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(paused());
  clock.advance(1s);
  t.join();
  EXPECT_TRUE(paused());
  ASSERT_EQ(reminders(), 1u);
  EXPECT_EQ(shell.events_named(kShowAutoPauseReminderEvent)[0].payload, nlohmann::json(nullptr));
  EXPECT_EQ(logs.sink().messages(LogLevel::Info),
            (std::vector<std::string>{"⏲️ [AUTO-PAUSE] Meeting ended — auto-pause armed (120s)",
                                      "⏸️ [AUTO-PAUSE] Recording still running after meeting end — auto-pausing",
                                      "Recording paused"}));
}

TEST_F(AutoPauseTask, LeavesPausedOrStoppedRecordingsAlone) {
  struct Case {
    bool recording, paused;
    std::string line;
  };
  const Case cases[] = {
      {true, true, "🛈 [AUTO-PAUSE] Nothing to pause (is_recording=true, is_paused=true)"},
      {false, false, "🛈 [AUTO-PAUSE] Nothing to pause (is_recording=false, is_paused=false)"},
  };
  for (const auto& c : cases) {
    // Drops the previous case's lines, so the expected one must come from this run.
    logs.sink().clear();
    set_recording(c.recording, c.paused);
    run_and_advance(120, 120s);
    EXPECT_EQ(paused(), c.paused);
    EXPECT_EQ(reminders(), 0u);
    EXPECT_TRUE(logs->contains(LogLevel::Info, c.line)) << c.line;
  }
}

TEST_F(AutoPauseTask, CancelledWhileWaitingHasNoEffect) {
  set_recording(true, false);
  CancellationToken token;
  std::thread t([&] { run_auto_pause_task(app, token, 120); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  token.cancel();
  // Returns without the clock having moved, which shows that cancelling wakes the sleep itself.
  t.join();
  clock.advance(600s);
  EXPECT_FALSE(paused());
  EXPECT_EQ(reminders(), 0u);
}

// The pause stands even when the pages cannot be told about it.
TEST_F(AutoPauseTask, AFailedEmissionIsLogged) {
  set_recording(true, false);
  shell.fail("emit_all", "webview gone");
  run_and_advance(1, 1s);
  EXPECT_TRUE(paused());
  EXPECT_EQ(logs.sink().messages(LogLevel::Error),
            (std::vector<std::string>{"❌ [AUTO-PAUSE] Failed to emit reminder event: webview gone"}));
}

// The link reads the recording state afresh on each call, so is_recording() follows the change.
// The delay of 0 lets the spawned task finish without an advance.
TEST_F(AutoPauseTask, TheLinkSpawnsWithTheEnvironmentDelayAndAnswersIsRecording) {
  auto link = make_meeting_recording_link(app);
  EXPECT_FALSE(link->is_recording());
  set_recording(true, false);
  EXPECT_TRUE(link->is_recording());

  ::setenv(std::string(AUTO_PAUSE_SECS_ENV).c_str(), "0", 1);
  link->spawn_auto_pause_task();
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (reminders() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ::unsetenv(std::string(AUTO_PAUSE_SECS_ENV).c_str());
  EXPECT_EQ(reminders(), 1u);
  EXPECT_TRUE(paused());
  // One sleep of zero length: the delay came from the environment, not the default of 120, and
  // even a zero delay goes through the clock.
  EXPECT_EQ(clock.sleeps(), (std::vector<Duration>{Duration::zero()}));
}

TEST(AutoPauseRealClock, TheLargestDelayWaitsInsteadOfFiringAtOnce) {
  FakeShell shell;
  App app;
  app.shell = &shell;
  app.container = std::make_shared<Container>();
  app.container->state->recording_state->write()->is_recording = true;
  CancellationToken token;
  std::thread t([&] { run_auto_pause_task(app, token, std::numeric_limits<uint64_t>::max()); });
  // If the huge delay had wrapped to a past deadline, the task would have paused the recording by
  // now.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(app.container->state->recording_state->read()->is_paused);
  token.cancel();
  t.join();
  EXPECT_FALSE(app.container->state->recording_state->read()->is_paused);
  EXPECT_TRUE(shell.events_named(kShowAutoPauseReminderEvent).empty());
}

}  // namespace
}  // namespace pexalo
