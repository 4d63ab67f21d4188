// Meeting detection against the private audio server of scripts/test-env: a copy of pacat under a
// meeting program's name records from the virtual microphone.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/linux/pulse_mic_detector.hpp"
#include "services/detection/mic_monitor_service.hpp"
#include "support/temp_dir.hpp"

// Runs a real recording client against the audio server and checks what PulseMicDetector reports,
// first directly and then through the notifications of MicMonitorService. FakeMeetingClient
// supplies the process, in_use_by turns one detector pass into a yes or no for a name, and
// eventually repeats that question until the server has caught up. The last test mixes two kinds
// of time: streams come and go in real time, while the monitor polls on a ManualClock that the
// test advances one pause at a time.
extern char** environ;

namespace pexalo::linux_platform {
namespace {

using namespace std::chrono_literals;

// The deadline is looked at only after a failed call, so `f` runs at least once, even with a zero
// limit, and a late success still counts.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A recording client whose process binary is `name`, recording from the virtual microphone.
class FakeMeetingClient {
 public:
  FakeMeetingClient(const std::filesystem::path& dir, const std::string& name) {
    const auto program = dir / name;
    std::filesystem::copy_file("/usr/bin/pacat", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string path = program.string();
    const char* argv[] = {path.c_str(), "--record", "-d", "virt_mic", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // pacat writes the recorded samples to standard output, which would otherwise flood the test's
    // own output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // posix_spawn returns an error number instead of setting errno; `pid_` is meaningful only when
    // this is 0.
    ok_ = posix_spawn(&pid_, path.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~FakeMeetingClient() { stop(); }
  bool started() const { return ok_; }
  pid_t pid() const { return pid_; }
  void stop() {
    if (!ok_) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Makes a second call a no-op: after an explicit stop() the destructor must not signal a pid
    // that is already reaped and may belong to another process.
    ok_ = false;
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// A failed check also gives false, so a test that must tell an error from a free microphone calls
// check_mic_usage itself.
bool in_use_by(PulseMicDetector& detector, std::string_view name) {
  auto state = detector.check_mic_usage();
  if (!state) return false;
  for (const auto& p : state->using_processes) {
    if (p.name == name) return true;
  }
  return false;
}

class MeetingDetectionDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the private audio server of scripts/test-env";
  }
};

TEST_F(MeetingDetectionDesktop, OnlyMonitorAndModuleStreamsMeanTheMicrophoneIsFree) {
  // At least one monitor stream has to exist, or a free microphone would prove nothing about how
  // such streams are treated.
  auto outputs = list_source_outputs(3000ms);
  ASSERT_TRUE(outputs) << outputs.error();
  // The environment's keep-alive recorders and the remapped microphone's own stream.
  EXPECT_TRUE(std::ranges::any_of(*outputs, [](const SourceOutputRecord& r) { return r.from_monitor_source; }));
  PulseMicDetector detector;
  auto state = detector.check_mic_usage();
  ASSERT_TRUE(state) << state.error();
  EXPECT_FALSE(state->is_in_use);
}

// One detector across a program's start and end: a pass after each change answers the new streams,
// not the previous pass's answer.
TEST_F(MeetingDetectionDesktop, OneDetectorFollowsAProgramThatStartsAndEndsRecording) {
  PulseMicDetector detector;
  ASSERT_FALSE(in_use_by(detector, "Zoom"));
  // The repeated pass gives the detector an earlier answer to hold on to before the client starts.
  ASSERT_FALSE(in_use_by(detector, "Zoom"));
  TempDir tmp;
  FakeMeetingClient client(tmp.path(), "zoom");
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(eventually([&] { return in_use_by(detector, "Zoom"); }, 5000ms)) << "the client never showed up";
  EXPECT_TRUE(in_use_by(detector, "Zoom"));
  client.stop();
  ASSERT_TRUE(eventually([&] { return !in_use_by(detector, "Zoom"); }, 5000ms)) << "the client never went away";
  auto state = detector.check_mic_usage();
  ASSERT_TRUE(state) << state.error();
  EXPECT_FALSE(state->is_in_use);
}

TEST_F(MeetingDetectionDesktop, AMeetingProgramOnTheVirtualMicrophoneStartsAndEndsAMeeting) {
  TempDir tmp;
  FakeMeetingClient client(tmp.path(), "zoom");
  ASSERT_TRUE(client.started());
  // A separate detector waits for the stream in real time, so the monitor's first poll already
  // finds the client.
  PulseMicDetector probe;
  ASSERT_TRUE(eventually([&] { return in_use_by(probe, "Zoom"); }, 5000ms)) << "the client never showed up";

  ManualClock clock;
  FakeShell shell;
  TaskExecutor executor;
  App app;
  app.shell = &shell;
  app.clock = &clock;
  app.executor = &executor;
  app.container = std::make_shared<Container>();
  app.mic_detector_factory = [&clock]() -> std::expected<std::unique_ptr<MicDetector>, std::string> {
    return std::make_unique<PulseMicDetector>(clock);
  };
  auto monitor = std::make_shared<MicMonitorService>(app, *app.mic_detector_factory());
  ASSERT_TRUE(monitor->start_monitoring());
  // `n` is cumulative over the test. Requiring a waiter as well means the next advance finds the
  // monitor asleep, not still polling.
  auto polls_done = [&](size_t n) {
    return eventually([&] { return clock.sleeps().size() >= n && clock.waiters() >= 1; }, 10000ms);
  };
  ASSERT_TRUE(polls_done(1));

  auto notes = shell.events_named(kShowMicNotificationEvent);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].payload["appName"], "Zoom");
  EXPECT_EQ(notes[0].payload["titleKey"], "mic_notification_meeting_detected");
  ASSERT_EQ(notes[0].payload["processes"].size(), 1u);
  EXPECT_EQ(notes[0].payload["processes"][0]["pid"], static_cast<uint32_t>(client.pid()));

  client.stop();
  // The stream must be gone before the clock moves, or the second poll could still see the client
  // and the count below would shift.
  ASSERT_TRUE(eventually([&] { return !in_use_by(probe, "Zoom"); }, 5000ms));
  clock.advance(MicMonitorService::kPollPause);
  ASSERT_TRUE(polls_done(2));
  // One poll without the client does not end the meeting: poll 1 sees Zoom, poll 2 misses it and
  // stays silent, poll 3 misses it again and sends the single end event.
  EXPECT_TRUE(shell.events_named(kShowMeetingEndNotificationEvent).empty());
  clock.advance(MicMonitorService::kPollPause);
  ASSERT_TRUE(polls_done(3));
  auto ends = shell.events_named(kShowMeetingEndNotificationEvent);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].payload["wasRecordingDuringSession"], false);

  (void)monitor->stop_monitoring();
  // Comes after the monitor has stopped, while the clock and shell that `app` points to still
  // exist.
  executor.shutdown();
}

}  // namespace
}  // namespace pexalo::linux_platform
