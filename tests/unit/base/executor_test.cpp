/*
 * Runs TaskExecutor on real threads and CancellationToken against the real clock, so blocking and
 * timing are observed, not simulated. Latches and handles fix the order of events, and upper time
 * limits turn most lost wake-ups into failed checks. The two types meet in the shutdown test,
 * where the executor's stopping token is linked to a task's own token.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "base/executor.hpp"
#include "base/clock.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;

TEST(TaskExecutor, GrowsSoBlockingTasksRunConcurrently) {
  TaskExecutor ex;
  // Each task counts down and then blocks on release, so this reaches zero only with four tasks
  // inside their bodies at once; three workers would leave it at 1.
  std::latch all_started(4);
  std::latch release(1);
  std::vector<TaskHandle> handles;
  for (int i = 0; i < 4; ++i) {
    handles.push_back(ex.spawn([&] {
      all_started.count_down();
      release.wait();
    }));
  }
  all_started.wait();  // would hang if tasks were serialised
  EXPECT_GE(ex.worker_count(), 4u);
  release.count_down();
  // The tasks hold references to both latches, so they must finish before this scope ends.
  for (auto& h : handles) EXPECT_TRUE(h.wait_for(5s));
}

TEST(TaskExecutor, ExceptionInATaskIsContainedAndTheHandleCompletes) {
  TaskExecutor ex;
  auto h = ex.spawn([] { throw std::runtime_error("boom"); }, "thrower");
  EXPECT_TRUE(h.wait_for(5s));
  std::atomic<bool> ran{false};
  ex.spawn([&] { ran = true; }).wait();
  EXPECT_TRUE(ran);
}

TEST(TaskExecutor, IdleWorkersRetireAndShutdownWaitsForRunningTasks) {
  TaskExecutor ex(std::chrono::milliseconds(20));
  ex.spawn([] {}).wait();
  // Polls for at most 200 x 5 ms = 1 s, against an idle limit of 20 ms.
  for (int i = 0; i < 200 && ex.worker_count() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ex.worker_count(), 0u);
  std::atomic<bool> finished{false};
  // Spawned with no workers left, so this also needs the executor to start a new one.
  ex.spawn([&] {
    std::this_thread::sleep_for(30ms);
    finished = true;
  });
  ex.shutdown();
  EXPECT_TRUE(finished);
}

TEST(TaskExecutor, ShutdownEndsATaskThatRunsUntilTheProcessEnds) {
  TaskExecutor ex;
  std::atomic<int> rounds{0};
  CancellationToken stop;
  // Linked before the spawn, so a stop cannot fall between the task's start and the link.
  ex.stopping().propagate_to(stop);
  ex.spawn([&] {
    // A poll with a pause far longer than any test: only the executor's stop can end it.
    while (real_clock().sleep_for(std::chrono::hours(1), &stop)) ++rounds;
  });
  const auto started = std::chrono::steady_clock::now();
  ex.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(ex.stopping().is_cancelled());
  // A cancelled sleep returns false, so the loop ends without counting a round.
  EXPECT_EQ(rounds.load(), 0);
}

TEST(CancellationToken, PassesItsCancellationOnToFollowers) {
  struct Case {
    const char* name;
    bool cancel_before_linking;
  };
  for (const Case c : {Case{"linked, then cancelled", false}, Case{"cancelled, then linked", true}}) {
    CancellationToken source;
    CancellationToken follower;
    CancellationToken other;
    if (c.cancel_before_linking) source.cancel();
    source.propagate_to(follower);
    source.propagate_to(follower);  // linking twice is harmless
    source.cancel();
    EXPECT_TRUE(follower.is_cancelled()) << c.name;
    EXPECT_FALSE(other.is_cancelled()) << c.name;
  }
  // A follower's own cancellation does not travel back, and a dropped follower is forgotten.
  CancellationToken source;
  CancellationToken follower;
  source.propagate_to(follower);
  follower.cancel();
  EXPECT_FALSE(source.is_cancelled());
  { source.propagate_to(CancellationToken()); }
  source.cancel();
  // Two sources, one follower: either one ends the follower's wait.
  CancellationToken stopped, ending, wait;
  stopped.propagate_to(wait);
  ending.propagate_to(wait);
  ending.cancel();
  // The token is already cancelled, so the hour-long sleep returns false at once.
  EXPECT_FALSE(real_clock().sleep_for(std::chrono::hours(1), &wait));
}

}  // namespace
}  // namespace pexalo
