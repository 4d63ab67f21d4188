/*
 * Runs queued jobs on a pool of threads that grows on demand and shrinks when idle. A spawn queues
 * the job with a shared completion state, then wakes an idle worker or starts a new one; the
 * worker runs the job outside the pool lock and marks that state done. One mutex guards the queue,
 * the counters and the thread lists, while each completion state has its own.
 */
#include "base/executor.hpp"

#include <algorithm>
#include <atomic>
#include <exception>

#include "base/log.hpp"

namespace pexalo {

namespace {
std::atomic<TaskExceptionHook> g_task_exception_hook{nullptr};

// Runs inside the worker's catch block, so a hook must not throw: the exception would leave the
// thread function and terminate the process.
void call_task_exception_hook(const std::string& name, std::exception_ptr error) {
  if (auto hook = g_task_exception_hook.load()) hook(name, error);
}
}  // namespace

void set_task_exception_hook(TaskExceptionHook hook) { g_task_exception_hook.store(hook); }
TaskExceptionHook task_exception_hook() { return g_task_exception_hook.load(); }

bool TaskHandle::finished() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

bool TaskHandle::wait_for(Duration timeout, Clock& clock) const {
  if (!state_) return true;
  std::unique_lock lock(state_->mutex);
  auto st = state_;
  return clock.wait_for(st->cv, lock, timeout, [&] { return st->done; });
}

void TaskHandle::wait() const {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  auto st = state_;
  st->cv.wait(lock, [&] { return st->done; });
}

TaskExecutor::TaskExecutor(std::chrono::milliseconds idle_retire) : idle_retire_(idle_retire) {}

TaskExecutor::~TaskExecutor() { shutdown(); }

TaskHandle TaskExecutor::spawn(std::function<void()> task, std::string name) {
  TaskHandle handle;
  handle.state_ = std::make_shared<TaskHandle::State>();
  std::unique_lock lock(mutex_);
  if (stopping_) {
    log_warn("pexalo::executor", "task {} refused: executor is shutting down", name);
    std::lock_guard l(handle.state_->mutex);
    // Marked done although it never ran, so that waiting on a refused task returns at once.
    handle.state_->done = true;
    return handle;
  }
  queue_.push_back(Job{std::move(task), std::move(name), handle.state_});
  // A notified worker stays in idle_ until it wakes, so the count is compared with the whole
  // queue. With one idle worker and two quick spawns, 1 >= 1 wakes it, then 1 >= 2 fails and a
  // second worker starts.
  if (idle_ >= queue_.size()) {
    lock.unlock();
    cv_.notify_one();
    return handle;
  }
  reap_retired_locked();
  ++workers_;
  threads_.emplace_back([this] { worker_loop(); });
  return handle;
}

void TaskExecutor::reap_retired_locked() {
  // A retired worker has left the lock for good, so joining it here cannot deadlock.
  for (auto id : retired_) {
    auto it = std::find_if(threads_.begin(), threads_.end(), [id](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      it->join();
      threads_.erase(it);
    }
  }
  retired_.clear();
}

void TaskExecutor::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      // Checked just when the queue is empty, so jobs accepted before shutdown still run.
      if (stopping_) break;
      ++idle_;
      const bool got = cv_.wait_for(lock, idle_retire_, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!got) break;  // idle for too long: retire
      continue;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    // Released while the task runs, so that other workers proceed and the task itself may spawn.
    lock.unlock();
    try {
      job.fn();
    } catch (const std::exception& e) {
      call_task_exception_hook(job.name, std::current_exception());
      log_error("pexalo::executor", "task {} ended with an exception: {}", job.name, e.what());
    } catch (...) {
      call_task_exception_hook(job.name, std::current_exception());
      log_error("pexalo::executor", "task {} ended with an unknown exception", job.name);
    }
    job.fn = nullptr;  // release captured resources before signalling completion
    {
      std::lock_guard l(job.state->mutex);
      job.state->done = true;
    }
    job.state->cv.notify_all();
    lock.lock();
    --running_;
  }
  --workers_;
  // A thread cannot join itself, so it leaves its id for a later spawn to reap.
  retired_.push_back(std::this_thread::get_id());
  idle_cv_.notify_all();
}

void TaskExecutor::shutdown() {
  stopping_token_.cancel();
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    cv_.notify_all();
    // Must not be reached from a task of this executor: its own worker keeps workers_ above zero.
    idle_cv_.wait(lock, [this] { return workers_ == 0; });
    threads.swap(threads_);
  }
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
}

size_t TaskExecutor::worker_count() const {
  std::lock_guard lock(mutex_);
  return workers_;
}

}  // namespace pexalo
