/*
 * Tests how the application ends, hides, reopens and wakes. A system quit during a recording keeps
 * the unsent audio, gives the stop a bounded time and then terminates, while a user quit only
 * hides the windows. The services are callbacks that note their calls, so a test can compare the
 * exact order. Timeouts and delays run on the manual clock, and what happens in the background is
 * awaited in real time.
 */
#include "desktop/quit.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "desktop_fixture.hpp"

namespace pexalo::desktop_test {
namespace {

class QuitTest : public DesktopFixture {};

TEST_F(QuitTest, SystemQuitDuringARecordingEndsWithinTheBound) {
  enum class Stop { Succeeds, Fails, Hangs };
  struct Case {
    Stop stop;
    std::string line;
  };
  const std::vector<Case> cases = {
      {Stop::Succeeds, "Recording stopped cleanly before system quit"},
      {Stop::Fails, "Recording stop failed before system quit: Recording error: upload refused"},
      {Stop::Hangs, "Recording stop timed out (8s) before system quit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Recorder calls;
    services.terminate_process = [&calls](int code) { calls.add("terminate " + std::to_string(code)); };
    services.recording.keep_unsent_audio = [&calls] { calls.add("keep"); };
    // The stop runs on a detached thread that outlives a timed-out wait: it holds only what it
    // owns, and the case waits for it to end before its locals go away.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    services.recording.stop_recording = [stop = c.stop, &calls, release, finished]() -> std::expected<void, std::string> {
      calls.add("stop");
      // Stands for a stop that does not return by itself; the end of the case frees it through
      // release.
      if (stop == Stop::Hangs) {
        while (!*release) std::this_thread::sleep_for(1ms);
      }
      *finished = true;
      if (stop == Stop::Fails) return std::unexpected(std::string("Recording error: upload refused"));
      return {};
    };
    set_recording(true);
    QuitHandler quit(app, services);
    ScopedLogCapture logs;
    quit.handle_system_quit("SIGTERM");
    EXPECT_TRUE(logs->contains(
        LogLevel::Info, "System-initiated quit (reason SIGTERM) with active recording - stopping recording before terminating"));
    ASSERT_TRUE(calls.wait_for("stop"));
    if (c.stop == Stop::Hangs) {
      // The wait has to be registered before the time moves. An advance made earlier would not
      // count towards it, and the bound would end later than the test expects.
      ASSERT_TRUE(clock.wait_for_waiters(1));
      // One millisecond short of the 8 s bound, so terminate must still be absent; the last
      // millisecond lets it through.
      clock.advance(7999ms);
      // Real time, so a terminate sent too early has a chance to arrive before the check.
      std::this_thread::sleep_for(20ms);
      EXPECT_FALSE(calls.has("terminate 0"));
      clock.advance(1ms);
    }
    ASSERT_TRUE(calls.wait_for("terminate 0"));
    // The local write comes first and is never cut short; only the stop is bounded.
    EXPECT_EQ(calls.calls(), (std::vector<std::string>{"keep", "stop", "terminate 0"}));
    // Only the clean stop is logged as info, the failure and the timeout as errors, yet all three
    // lead to "terminate 0".
    EXPECT_TRUE(logs->contains(c.stop == Stop::Succeeds ? LogLevel::Info : LogLevel::Error, c.line));
    *release = true;
    while (!*finished) std::this_thread::sleep_for(1ms);
  }
}

TEST_F(QuitTest, SystemQuitWithoutARecordingEndsAtOnceAndABusyLockCountsAsRecording) {
  QuitHandler idle(app, services);
  idle.handle_system_quit("SIGHUP");
  // Read without waiting: with no recording, terminate has been called by the time the handler
  // returns.
  EXPECT_EQ(record.calls(), (std::vector<std::string>{"terminate 0"}));
  // A second notice while quitting is ignored.
  idle.handle_system_quit("SIGTERM");
  EXPECT_EQ(record.calls().size(), 1u);
  // A failed finalization's audio is still kept, without a stop and without waiting.
  services.recording.keep_unsent_audio = [this] { record.add("keep"); };
  // A new handler, since the first one has already quit and ignores further notices.
  QuitHandler after_failed_stop(app, services);
  record.clear();
  after_failed_stop.handle_system_quit("SIGTERM");
  EXPECT_EQ(record.calls(), (std::vector<std::string>{"keep", "terminate 0"}));
  // Removed, so the list of the busy case below holds only the stop and the terminate.
  services.recording.keep_unsent_audio = nullptr;
  record.clear();

  services.recording.stop_recording = [this]() -> std::expected<void, std::string> {
    record.add("stop");
    return std::unexpected(std::string("Recording error: No recording in progress"));
  };
  QuitHandler busy(app, services);
  {
    // Holding the write lock keeps the handler from reading the flag. It then has to assume a
    // recording, although the flag is off, and tries the stop; the failure of that stop does not
    // hold up the end.
    auto writer = app.container->state->recording_state->write();
    busy.handle_system_quit("SIGTERM");
  }
  ASSERT_TRUE(record.wait_for("stop"));
  // Terminate follows the stop in the background, so the second entry is awaited before the order
  // is compared.
  EXPECT_TRUE(eventually([&] { return record.calls().size() == 2; }));
  EXPECT_EQ(record.calls(), (std::vector<std::string>{"stop", "terminate 0"}));
}

TEST_F(QuitTest, UserQuitHidesTheApplicationAndKeepsTheRecording) {
  set_recording(true);
  (void)shell.show_window("main");
  (void)shell.show_window("overlay");
  QuitHandler quit(app, services);
  quit.install();
  shell.press_quit_shortcut();
  EXPECT_FALSE(shell.window("main")->visible);
  EXPECT_FALSE(shell.window("overlay")->visible);
  // Hiding also switches the policy to Accessory; handle_reopen sets it back to Regular, as the
  // next test checks.
  EXPECT_EQ(shell.activation_policy(), ActivationPolicy::Accessory);
  EXPECT_TRUE(record.calls().empty());
  EXPECT_FALSE(shell.exit_code());
  EXPECT_TRUE(app.container->state->recording_state->read()->is_recording);
}

TEST_F(QuitTest, ReopenShowsTheMainWindowEvenWhenThePanelOrShowFails) {
  bool panel_visible = true;
  // Reads the same variable that hide clears, so the panel counts as closed once the reopen has
  // hidden it.
  services.ask_panel.is_visible = [&]() -> std::expected<bool, std::string> { return panel_visible; };
  services.ask_panel.hide = [&]() -> std::expected<void, std::string> {
    panel_visible = false;
    return {};
  };
  QuitHandler quit(app, services);
  // Refused once only: the first reopen still sets the policy and sends the event, and the second
  // one shows and focuses the window.
  shell.fail("show_window", "refused", 1);
  quit.handle_reopen();
  EXPECT_FALSE(panel_visible);
  EXPECT_EQ(shell.activation_policy(), ActivationPolicy::Regular);
  EXPECT_EQ(shell.events_named("main-window-shown").size(), 1u);

  quit.handle_reopen();
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_TRUE(shell.window("main")->focused);

  shell.remove_window("main");
  shell.clear_calls();
  quit.handle_reopen();
  EXPECT_EQ(shell.events_named("main-window-shown").size(), 2u);
  EXPECT_FALSE(shell.activation_policy() != ActivationPolicy::Regular);
}

TEST_F(QuitTest, WakeProbesThreeSecondsLater) {
  QuitHandler quit(app, services);
  quit.handle_wake();
  // The wake only starts a delay on the manual clock, which must be registered before the time
  // moves. Nothing is probed at 2999 ms, and the probe comes at 3000 ms.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(2999ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(record.has("liveness"));
  clock.advance(1ms);
  EXPECT_TRUE(record.wait_for("liveness"));
}

}  // namespace
}  // namespace pexalo::desktop_test
