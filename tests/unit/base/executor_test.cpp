#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "base/executor.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;

TEST(TaskExecutor, GrowsSoBlockingTasksRunConcurrently) {
  TaskExecutor ex;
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
  for (int i = 0; i < 200 && ex.worker_count() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ex.worker_count(), 0u);
  std::atomic<bool> finished{false};
  ex.spawn([&] {
    std::this_thread::sleep_for(30ms);
    finished = true;
  });
  ex.shutdown();
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace pexalo
