#include "app/liveness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "commands/liveness.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/fake/fake_shell.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr const char* kReloadLine = "[WebviewRecovery] page unresponsive - reloading main window";

class LivenessTest : public ::testing::Test {
 protected:
  LivenessTest() { shell.add_window("main", FakeWindow{.visible = true, .url = "pexalo://localhost/index.html"}); }

  size_t count_calls(std::string_view prefix) const {
    auto calls = shell.calls();
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); });
  }
  std::vector<std::string> probes() const {
    std::vector<std::string> out;
    for (auto& c : shell.calls()) {
      if (c.starts_with("eval_script main ")) out.push_back(c.substr(17));
    }
    return out;
  }
  // A check against a page that never answers.
  void dead_check() {
    clock.set_auto_advance(true);
    liveness.check_and_recover(shell, clock);
  }

  FakeShell shell;
  ManualClock clock;
  WebviewLiveness liveness;
};

TEST_F(LivenessTest, HiddenOrMissingMainWindowIsNotProbed) {
  clock.set_auto_advance(true);
  ScopedLogCapture cap;
  shell.add_window("main", FakeWindow{.visible = false});
  liveness.check_and_recover(shell, clock);
  shell.remove_window("main");
  liveness.check_and_recover(shell, clock);
  EXPECT_EQ(count_calls("eval_script"), 0u);
  EXPECT_TRUE(cap->records().empty());
  EXPECT_EQ(liveness.last_probe(), 0u);
}

TEST_F(LivenessTest, AnsweredProbeMeansAlive) {
  ScopedLogCapture cap;
  const auto start = clock.now();
  std::thread check([&] { liveness.check_and_recover(shell, clock); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  EXPECT_TRUE(liveness.pong(1));
  check.join();
  EXPECT_EQ(probes(), std::vector<std::string>{liveness_probe_script(1)});
  EXPECT_TRUE(cap->contains(LogLevel::Info, "[WebviewRecovery] probe 1 answered - page alive"));
  EXPECT_EQ(count_calls("reload"), 0u);
  EXPECT_EQ(clock.now(), start) << "no time passed";
}

TEST_F(LivenessTest, ProbeScriptCallsThePongCommandWhenTheChannelExists) {
  EXPECT_EQ(liveness_probe_script(42),
            "window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pexalo && "
            "window.webkit.messageHandlers.pexalo.postMessage({ cmd: 'webview_liveness_pong', args: { nonce: 42 } })");
}

TEST_F(LivenessTest, TwoUnansweredProbesThenOneReload) {
  for (bool eval_fails : {false, true}) {
    SCOPED_TRACE(eval_fails ? "eval fails" : "no answer");
    WebviewLiveness fresh;
    shell.clear_calls();
    if (eval_fails) shell.fail("eval_script", "webview gone");
    ScopedLogCapture cap;
    const auto start = clock.now();
    clock.set_auto_advance(true);
    fresh.check_and_recover(shell, clock);
    shell.clear_failures();

    EXPECT_EQ(count_calls("eval_script main"), 2u);
    EXPECT_EQ(fresh.last_probe(), 2u);
    EXPECT_EQ(cap->messages(LogLevel::Warn),
              (eval_fails ? std::vector<std::string>{
                                "[WebviewRecovery] eval failed on probe 1 - treating attempt as dead",
                                "[WebviewRecovery] probe 1 unanswered after 2000ms (strike 1/2)",
                                "[WebviewRecovery] eval failed on probe 2 - treating attempt as dead",
                                "[WebviewRecovery] probe 2 unanswered after 2000ms (strike 2/2)",
                                kReloadLine}
                          : std::vector<std::string>{
                                "[WebviewRecovery] probe 1 unanswered after 2000ms (strike 1/2)",
                                "[WebviewRecovery] probe 2 unanswered after 2000ms (strike 2/2)",
                                kReloadLine}));
    EXPECT_EQ(count_calls("reload main"), 1u);
    EXPECT_EQ(clock.now() - start, eval_fails ? 0s : 4s);
  }
}

TEST_F(LivenessTest, ReloadsAtMostOnceEvery30Seconds) {
  dead_check();
  ASSERT_EQ(count_calls("reload main"), 1u);

  clock.advance(20s);  // the next check itself takes 4 s: 24 s after the reload
  ScopedLogCapture cap;
  dead_check();
  EXPECT_EQ(count_calls("reload main"), 1u);
  EXPECT_TRUE(cap->contains(LogLevel::Warn, "[WebviewRecovery] page dead but within reload debounce (30s) - skipping"));

  clock.advance(2s);  // 26 s + 4 s: 30 s after the reload
  dead_check();
  EXPECT_EQ(count_calls("reload main"), 2u);
}

TEST_F(LivenessTest, ConcurrentChecksOfADeadPageReloadOnce) {
  clock.set_auto_advance(true);
  ScopedLogCapture cap;
  std::thread a([&] { liveness.check_and_recover(shell, clock); });
  std::thread b([&] { liveness.check_and_recover(shell, clock); });
  a.join();
  b.join();
  EXPECT_EQ(count_calls("eval_script main"), 4u);
  EXPECT_EQ(liveness.last_probe(), 4u) << "each check takes its own nonces";
  EXPECT_EQ(count_calls("reload main"), 1u);
  const auto warns = cap->messages(LogLevel::Warn);
  const auto skipped = std::count_if(warns.begin(), warns.end(), [](const std::string& m) {
    return m == "[WebviewRecovery] another probe already claimed the reload - skipping" ||
           m == "[WebviewRecovery] page dead but within reload debounce (30s) - skipping";
  });
  EXPECT_EQ(skipped, 1);
}

TEST_F(LivenessTest, FailedReloadFallsBackToNavigatingToTheCurrentUrl) {
  shell.fail("reload", "no web process");
  {
    ScopedLogCapture cap;
    dead_check();
    EXPECT_TRUE(cap->contains(LogLevel::Error,
                              "[WebviewRecovery] reload failed: no web process - navigating to current URL as fallback"));
    EXPECT_EQ(count_calls("navigate main pexalo://localhost/index.html"), 1u);
  }
  clock.advance(30s);
  shell.fail("navigate", "still no web process");
  {
    ScopedLogCapture cap;
    dead_check();
    EXPECT_TRUE(cap->contains(LogLevel::Error, "[WebviewRecovery] navigate fallback also failed: still no web process"));
  }
  clock.advance(30s);
  shell.fail("current_url", "unknown");
  shell.clear_calls();
  dead_check();
  EXPECT_EQ(count_calls("navigate"), 0u);
}

TEST_F(LivenessTest, AnswersAboveTheLastProbeAreIgnored) {
  // A forged answer ahead of every probe cannot keep a dead page "alive".
  EXPECT_FALSE(liveness.pong(std::numeric_limits<uint64_t>::max()));
  EXPECT_EQ(liveness.last_pong(), 0u);
  dead_check();
  EXPECT_EQ(count_calls("reload main"), 1u);

  EXPECT_TRUE(liveness.pong(2));
  EXPECT_TRUE(liveness.pong(1));
  EXPECT_EQ(liveness.last_pong(), 2u) << "a lower answer never lowers it";
  EXPECT_FALSE(liveness.pong(3));
  EXPECT_EQ(liveness.last_pong(), 2u);
}

TEST(LivenessCommands, PongAndRefusedDeathSimulation) {
  FakeShell shell;
  App app;
  app.shell = &shell;
  Dispatcher dispatcher(app);
  ASSERT_TRUE(register_liveness_commands(dispatcher));
  auto call = [&](const std::string& name, json args) {
    std::optional<CommandResult> answer;
    dispatcher.invoke(name, std::move(args), "main", [&](const CommandResult& r) { answer = r; });
    return answer.value();
  };
  EXPECT_EQ(call("simulate_webview_death", json::object()),
            CommandResult(std::unexpected("simulate_webview_death is disabled in release builds")));

  shell.add_window("main", FakeWindow{.visible = true});
  ManualClock clock;
  app.clock = &clock;
  std::thread check([&] { check_and_recover(app); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  EXPECT_EQ(call("webview_liveness_pong", {{"nonce", 1}}), json(nullptr));
  check.join();
  EXPECT_EQ(app.liveness->last_pong(), 1u);
  EXPECT_EQ(call("webview_liveness_pong", {{"nonce", 99}}), json(nullptr)) << "ignored, still answered";
  EXPECT_EQ(app.liveness->last_pong(), 1u);
  EXPECT_FALSE(call("webview_liveness_pong", {{"nonce", -1}}));
}

}  // namespace
}  // namespace pexalo
