/*
 * Gives the desktop tests an App wired to fakes and service callbacks that write into one ordered
 * call list. A test acts on a component and then reads which calls arrived. Work that ends on
 * other threads is awaited by polling in real time, while delays inside the components run on the
 * manual clock and pass only when a test advances it.
 */
#pragma once
// An application on the fake shell with the four windows, a manual clock, an executor, a settings
// store in a temporary folder, and desktop services whose calls are recorded.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/settings_store.hpp"
#include "base/executor.hpp"
#include "desktop/desktop_services.hpp"
#include "platform/fake/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace pexalo::desktop_test {

using namespace std::chrono_literals;

// Locked, so background tasks can add calls while the test thread reads them.
class Recorder {
 public:
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Returns a copy, so the caller can iterate without holding the lock.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  bool has(const std::string& call) const {
    // Locks only through calls(), as the mutex is not recursive.
    auto c = calls();
    return std::find(c.begin(), c.end(), call) != c.end();
  }
  // Waits in real time for `call` to be recorded.
  bool wait_for(const std::string& call, std::chrono::milliseconds timeout = 3000ms) const {
    for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
      if (has(call)) return true;
      std::this_thread::sleep_for(2ms);
    }
    // One last look for a call that arrived during the final sleep.
    return has(call);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class DesktopFixture : public ::testing::Test {
 protected:
  DesktopFixture() {
    for (const char* label : {"main", "overlay", "notification", "ask-pexalo-panel"}) shell.add_window(label);
    app.shell = &shell;
    app.container = std::make_shared<Container>();
    app.executor = &executor;
    app.clock = &clock;
    app.data_dir = dir.path();
    // Noted instead of carried out, so the test process goes on and the exit code can be read from
    // the text, as in "terminate 0".
    services.terminate_process = [this](int code) { record.add("terminate " + std::to_string(code)); };
    services.check_liveness = [this] { record.add("liveness"); };
    services.version_recheck = [this]() -> std::expected<void, std::string> {
      record.add("version");
      return {};
    };
  }

  void set_recording(bool on) { app.container->state->recording_state->write()->is_recording = on; }
  void set_setting(std::string_view key, const nlohmann::json& value) {
    auto store = open_settings_store(app);
    // A failed assertion leaves this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->set_and_save(key, value));
  }
  // Waits in real time until `pred` holds.
  template <class P>
  static bool eventually(P pred, std::chrono::milliseconds timeout = 3000ms) {
    for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
      if (pred()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return pred();
  }
  // Compares the whole text of a call, arguments included.
  size_t count_calls(const std::string& call) const {
    auto c = shell.calls();
    return static_cast<size_t>(std::count(c.begin(), c.end(), call));
  }

  TempDir dir;
  FakeShell shell;
  ManualClock clock;
  App app;
  Recorder record;
  DesktopServices services;
  TaskExecutor executor;  // last: its tasks finish before the rest goes
};

}  // namespace pexalo::desktop_test
