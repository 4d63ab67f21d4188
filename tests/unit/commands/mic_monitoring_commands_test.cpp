/*
 * Runs the microphone monitoring commands against a fake detector, a manual clock and a real
 * executor, then compares the answers with two pieces of state: the monitor held in the shared
 * slot and the wish stored on disk as mic_monitoring_enabled. The two change separately: a stop by
 * command empties the slot and turns the wish off, while stop_mic_monitoring_service empties the
 * slot and keeps the wish. Asynchronous answers come from the executor, so the fixture waits on a
 * future, and what the polling task does in the background is awaited in real time.
 */
#include "commands/mic_monitoring.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/log.hpp"
#include "command_fixture.hpp"
#include "platform/fake/fake_mic_detector.hpp"
#include "services/detection/mic_monitor_service.hpp"
#include "services/signin/auth_service.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using testing_support::CommandFixture;
using namespace std::chrono_literals;

// Waits in real time, because the polling task runs on its own thread and the manual clock says
// nothing about its progress. The condition is tested before the deadline, so one that already
// holds returns without sleeping, and a timeout gives false for the caller to assert on.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

class MicMonitoringCommandsTest : public CommandFixture {
 protected:
  // A constructor cannot use ASSERT macros, which return from the function, so a failed
  // registration is reported by EXPECT and the test goes on.
  MicMonitoringCommandsTest() {
    EXPECT_TRUE(register_mic_monitoring_commands(dispatcher).has_value());
    app.clock = &clock;
    app.executor = &executor;
    app.mic_detector_factory = detectors->factory();
    app.container->auth_service = AuthService::create(app);
  }
  // The monitor is stopped before the executor shuts down, because its polling task runs there.
  // Both happen in the destructor body, while the clock and the detector control that the task
  // uses still exist.
  ~MicMonitoringCommandsTest() override {
    if (auto m = monitor()) (void)m->stop_monitoring();
    executor.shutdown();
  }

  // Calls a command (asynchronous ones run on the executor) and waits for its answer.
  CommandResult run(const std::string& name) {
    // The callback shares ownership of the promise because it can outlive this call: after a
    // timeout run() has returned, yet the command may still answer. A second answer would throw
    // from set_value.
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto future = answer->get_future();
    dispatcher.invoke(name, json::object(), "main", [answer](const CommandResult& r) { answer->set_value(r); });
    // A lost answer becomes an ordinary error that fails the caller's comparison instead of
    // hanging the test run.
    if (future.wait_for(10s) != std::future_status::ready) return std::unexpected(std::string("no answer"));
    return future.get();
  }

  // Returns a shared pointer of its own, so a test can go on inspecting a monitor after a command
  // has taken it out of the slot. An empty slot gives null.
  std::shared_ptr<MicMonitorService> monitor() { return *app.container->state->mic_monitor->read(); }
  // Reads the settings file anew, so it sees what was saved and not what some open store holds. An
  // absent key gives nullopt, which differs from a stored false.
  std::optional<json> wish_on_disk() {
    const json s = settings_on_disk();
    if (!s.contains("mic_monitoring_enabled")) return std::nullopt;
    return s["mic_monitoring_enabled"];
  }
  // A failed ASSERT here leaves only this helper; the calling test continues.
  void sign_in() {
    ASSERT_TRUE(app.container->auth_service->store_auth_data({"desk", "user-tok", json{{"id", 1}}, std::nullopt}));
  }

  ManualClock clock;
  std::shared_ptr<FakeMicDetectorControl> detectors = std::make_shared<FakeMicDetectorControl>(clock);
  ScopedLogCapture logs;
  // Declared last and so destroyed first, before the clock and detector control that its tasks
  // use.
  TaskExecutor executor;
};

TEST_F(MicMonitoringCommandsTest, StartRunsOneMonitorAndStoresTheWish) {
  EXPECT_EQ(run("is_mic_monitoring_active"), json(false));
  EXPECT_EQ(run("start_mic_monitoring"), json(nullptr));
  auto first = monitor();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->is_monitoring());
  EXPECT_EQ(first->detector_name(), "Fake Detector");
  EXPECT_EQ(wish_on_disk(), json(true));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Mic monitoring setting saved: enabled"));
  EXPECT_EQ(run("is_mic_monitoring_active"), json(true));

  // Already running: same monitor, no new task, the wish written again.
  ASSERT_TRUE(open_settings_store(app).value()->set_and_save("mic_monitoring_enabled", false));
  // The wish was just set to false behind the command's back, so reading true below proves that
  // this second start wrote it again.
  EXPECT_EQ(run("start_mic_monitoring"), json(nullptr));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Microphone monitoring is already active"));
  EXPECT_EQ(monitor(), first);
  EXPECT_EQ(detectors->detectors_made(), 2);  // the monitor's and its task's
  EXPECT_EQ(wish_on_disk(), json(true));
}

// Calls the function directly from eight threads, without the dispatcher. One start makes two
// detectors, so a total of 2 shows that the seven other starts made none, not even one that was
// then thrown away.
TEST_F(MicMonitoringCommandsTest, ConcurrentStartsMakeExactlyOneMonitor) {
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (start_mic_monitoring(app)) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8);
  EXPECT_EQ(detectors->detectors_made(), 2);
  // A waiter on the clock means that the polling task has begun its sleep. The clock is not
  // advanced here, so that task cannot poll again, and the 50 ms give a surplus task time to show
  // up as a second pass or waiter.
  ASSERT_TRUE(eventually([&] { return clock.waiters() >= 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(detectors->passes(), 1);  // one polling task made its first poll
  EXPECT_EQ(clock.waiters(), 1);
}

TEST_F(MicMonitoringCommandsTest, StopEmptiesTheSlotAndStoresTheWishOff) {
  ASSERT_EQ(run("start_mic_monitoring"), json(nullptr));
  auto running = monitor();
  EXPECT_EQ(run("stop_mic_monitoring"), json(nullptr));
  EXPECT_FALSE(monitor());
  // The pointer taken before the stop shows that the monitor itself was stopped and not merely
  // dropped from the slot.
  EXPECT_FALSE(running->is_monitoring());
  EXPECT_EQ(wish_on_disk(), json(false));
  EXPECT_EQ(run("get_mic_monitoring_enabled"), json(false));
  // This line may be logged after the command has answered, so it is awaited.
  ASSERT_TRUE(eventually([&] { return logs->contains(LogLevel::Info, "Microphone monitoring stopped"); }));

  // Nothing running: still a success, and the wish is written.
  ASSERT_TRUE(open_settings_store(app).value()->set_and_save("mic_monitoring_enabled", true));
  // Without this the log would still hold lines of the first stop, and the checks below could
  // match those.
  logs.sink().clear();
  EXPECT_EQ(run("stop_mic_monitoring"), json(nullptr));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Microphone monitoring was not active"));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Microphone monitoring service stopped"));
  EXPECT_EQ(wish_on_disk(), json(false));
}

TEST_F(MicMonitoringCommandsTest, SignOutStopKeepsTheWishAndALaterPermissionStartResumes) {
  sign_in();
  ASSERT_EQ(run("start_mic_monitoring"), json(nullptr));
  // Called as a function, as there is no user's choice to record: the slot is emptied but the wish
  // stays true. The start below needs both that wish and the sign-in above.
  ASSERT_TRUE(stop_mic_monitoring_service(app));
  EXPECT_FALSE(monitor());
  EXPECT_EQ(wish_on_disk(), json(true));

  EXPECT_EQ(run("start_mic_monitoring_after_permissions"), json(nullptr));
  ASSERT_TRUE(monitor());
  EXPECT_TRUE(monitor()->is_monitoring());
}

TEST_F(MicMonitoringCommandsTest, AMonitorStoppedInPlaceIsReplacedByALaterStart) {
  detectors->set_in_use({{77, "Zoom", std::nullopt}});
  ASSERT_EQ(run("start_mic_monitoring"), json(nullptr));
  auto stopped = monitor();
  // Waits until a poll has seen process 77. The last state then differs from the idle one, so the
  // status check below can tell which of them was answered.
  ASSERT_TRUE(eventually([&] { return stopped->get_current_state().is_in_use; }));

  stop_mic_monitor_in_place(app);
  // The stopped monitor stays in the slot, so whether monitoring is active must be asked of the
  // monitor and not concluded from a filled slot.
  EXPECT_EQ(monitor(), stopped);
  EXPECT_EQ(run("is_mic_monitoring_active"), json(false));
  // The stopped monitor still answers its last state.
  EXPECT_EQ(run("get_mic_usage_status"), json(stopped->get_current_state()));

  EXPECT_EQ(run("start_mic_monitoring"), json(nullptr));
  ASSERT_TRUE(monitor());
  // The old monitor is still held here, so its address cannot be reused and the inequality really
  // means a new object.
  EXPECT_NE(monitor(), stopped);
  EXPECT_EQ(run("is_mic_monitoring_active"), json(true));
}

TEST_F(MicMonitoringCommandsTest, ConditionalStartsFollowSignInAndTheWish) {
  for (const std::string name : {"start_mic_monitoring_if_authenticated", "start_mic_monitoring_after_permissions"}) {
    SCOPED_TRACE(name);
    (void)stop_mic_monitoring_service(app);
    (void)app.container->auth_service->clear_auth_data();
    // The previous round ends with a running monitor, a signed-in user and a stored true. All
    // three are cleared so that the second command starts from the same point.
    std::filesystem::remove(settings_path());

    // Nobody signed in: nothing starts, nothing is written.
    EXPECT_EQ(run(name), json(nullptr));
    EXPECT_FALSE(monitor());
    // A missing file shows that the skipped start did not even store a default wish.
    EXPECT_FALSE(std::filesystem::exists(settings_path()));

    // Signed in, wish off: nothing starts.
    sign_in();
    ASSERT_TRUE(open_settings_store(app).value()->set_and_save("mic_monitoring_enabled", false));
    EXPECT_EQ(run(name), json(nullptr));
    EXPECT_FALSE(monitor());
    EXPECT_EQ(wish_on_disk(), json(false));

    // Not a boolean: counts as on; monitoring starts and the wish becomes an explicit true.
    ASSERT_TRUE(open_settings_store(app).value()->set_and_save("mic_monitoring_enabled", "yes"));
    EXPECT_EQ(run("get_mic_monitoring_enabled"), json(true));
    EXPECT_EQ(run(name), json(nullptr));
    ASSERT_TRUE(monitor());
    EXPECT_TRUE(monitor()->is_monitoring());
    EXPECT_EQ(wish_on_disk(), json(true));
  }
  // The log spans both rounds, so these lines prove that at least one of the two commands wrote
  // each text, not that both did.
  EXPECT_TRUE(logs->contains(LogLevel::Info, "User not authenticated - skipping mic monitoring startup"));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Mic monitoring disabled in settings - skipping"));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Starting mic monitoring with confirmed permissions"));
}

TEST_F(MicMonitoringCommandsTest, AStoreThatCannotBeOpenedOnlyLeavesTheWishUnwritten) {
  break_data_dir();
  EXPECT_EQ(run("start_mic_monitoring"), json(nullptr));
  // Activity is read from the monitor in memory, so it stays correct while the settings cannot be
  // reached.
  EXPECT_EQ(run("is_mic_monitoring_active"), json(true));
  EXPECT_EQ(run("stop_mic_monitoring"), json(nullptr));
  EXPECT_EQ(run("is_mic_monitoring_active"), json(false));
  EXPECT_FALSE(logs->contains(LogLevel::Info, "Mic monitoring setting saved: enabled"));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Microphone monitoring stopped and preference saved"));
  // With no readable store the wish falls back to true, even straight after a stop; a value that
  // is not a boolean is treated the same way.
  EXPECT_EQ(run("get_mic_monitoring_enabled"), json(true));
  restore_data_dir();
}

TEST_F(MicMonitoringCommandsTest, StartFailuresLeaveTheSlotAsItWas) {
  detectors->fail_creation(std::string("no server"));
  // The text grows by one layer at a time: "no server" gets "Audio device error: " from the error
  // type, then "Failed to initialize microphone detection: " from the command.
  EXPECT_EQ(run("start_mic_monitoring"),
            CommandResult(std::unexpected(
                std::string("Failed to initialize microphone detection: Audio device error: no server"))));
  EXPECT_TRUE(logs->contains(LogLevel::Error, "Failed to create mic detector: Audio device error: no server"));
  EXPECT_FALSE(monitor());
  // The wish is not stored when the start fails, so no settings file appears.
  EXPECT_FALSE(std::filesystem::exists(settings_path()));

  detectors->fail_creation(std::nullopt);
  app.executor = nullptr;  // nothing can run the polling task
  auto r = start_mic_monitoring(app);
  // Put back before the ASSERT, which would otherwise leave the test with a null executor in the
  // App.
  app.executor = &executor;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to start monitoring: ")) << r.error();
  EXPECT_FALSE(monitor());
}

TEST_F(MicMonitoringCommandsTest, StatusAnswersTheIdleStateOrTheMonitorsAndManualDetectionUsesAFreshDetector) {
  auto idle = run("get_mic_usage_status");
  ASSERT_TRUE(idle);
  // The manual clock has not moved since the command ran, so the time inside both idle states is
  // the same.
  EXPECT_EQ(*idle, json(idle_mic_usage_state(clock.system_now())));

  detectors->set_in_use({{5, "Slack", std::nullopt}});
  auto manual = run("trigger_manual_mic_detection");
  ASSERT_TRUE(manual) << manual.error();
  EXPECT_EQ((*manual)["is_in_use"], true);
  EXPECT_EQ((*manual)["using_processes"][0]["name"], "Slack");
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Manual detection completed - Found 1 processes using microphone"));
  // One detector was made for the manual run and none for a polling task, so the command did not
  // start monitoring.
  EXPECT_EQ(detectors->detectors_made(), 1);
  // It changes nothing the monitor reports.
  EXPECT_EQ(run("get_mic_usage_status"), idle);

  // This lets the detector be created and then fails its detection, whereas fail_creation below
  // fails the step before. The prefix of the rejection tells which step it was.
  detectors->set_error(std::string("server gone"));
  EXPECT_EQ(run("trigger_manual_mic_detection"),
            CommandResult(std::unexpected(std::string("Detection failed: Audio device error: server gone"))));
  detectors->fail_creation(std::string("no server"));
  EXPECT_EQ(run("trigger_manual_mic_detection"),
            CommandResult(std::unexpected(std::string("Failed to create detector: Audio device error: no server"))));
}

}  // namespace
}  // namespace pexalo
