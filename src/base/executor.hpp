#pragma once
// Elastic task executor: runs each spawned task on an idle worker, starting a new worker when
// none is idle; workers that stay idle for a while retire. Tasks may block. An exception that
// escapes a task is caught at the worker's top and logged.
//
// Shutting down first cancels the executor's `stopping()` token, then waits for every task. A
// task that runs for long (a polling loop, a timer, the recording pipeline) watches that token
// and ends when it is cancelled, so the process can always end.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/cancellation.hpp"
#include "base/clock.hpp"

namespace pexalo {

// Called with the task's name and the exception when an exception ends a task, before the worker
// logs it. Process-wide; the error reporting installs it once.
using TaskExceptionHook = void (*)(const std::string& task_name, std::exception_ptr error);
void set_task_exception_hook(TaskExceptionHook hook);
TaskExceptionHook task_exception_hook();

// Completion handle of a spawned task.
class TaskHandle {
 public:
  TaskHandle() = default;
  bool valid() const { return state_ != nullptr; }
  bool finished() const;
  // Waits on `clock` up to `timeout`; true when the task has finished.
  bool wait_for(Duration timeout, Clock& clock = real_clock()) const;
  void wait() const;

 private:
  friend class TaskExecutor;
  struct State {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool done = false;
  };
  std::shared_ptr<State> state_;
};

class TaskExecutor {
 public:
  explicit TaskExecutor(std::chrono::milliseconds idle_retire = std::chrono::seconds(10));
  ~TaskExecutor();  // waits for every running and queued task
  TaskExecutor(const TaskExecutor&) = delete;
  TaskExecutor& operator=(const TaskExecutor&) = delete;

  TaskHandle spawn(std::function<void()> task, std::string name = {});

  // Cancels stopping(), stops accepting tasks and waits for all that were accepted.
  void shutdown();

  // Cancelled when shutdown begins: the process is ending.
  const CancellationToken& stopping() const { return stopping_token_; }

  size_t worker_count() const;

 private:
  struct Job {
    std::function<void()> fn;
    std::string name;
    std::shared_ptr<TaskHandle::State> state;
  };
  void worker_loop();
  void reap_retired_locked();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<Job> queue_;
  size_t workers_ = 0;
  size_t idle_ = 0;
  size_t running_ = 0;
  bool stopping_ = false;
  std::chrono::milliseconds idle_retire_;
  CancellationToken stopping_token_;
  std::vector<std::thread::id> retired_;
  std::vector<std::thread> threads_;
};

}  // namespace pexalo
