#pragma once
// The four windows at run time: the set-up at start, the window-event handler (a close of the
// main window becomes a hide; a focus change applies the overlay rule and, on a gain, checks the
// page's liveness and re-checks the minimum version at most every 1800 s of the monotonic clock),
// the run-event handler (an exit request without a code is refused) and the main-window
// operations.
//
// Threads: initialize_windows and both handlers run on the main thread and never wait there;
// anything that waits runs as a task on the app's executor.

#include <atomic>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "desktop/desktop_services.hpp"
#include "platform/shell.hpp"

namespace pexalo {

struct App;

inline constexpr std::string_view kHiddenFlag = "--hidden";
inline constexpr int64_t kVersionRecheckSeconds = 1800;

// True when one of `args` (the program path included) is exactly "--hidden".
bool started_hidden(const std::vector<std::string>& args);

// Hides the overlay, notification and ask panel windows, starts the overlay placement task, and
// shows the main window (Regular) or, started hidden, hides it (Accessory). Never fails.
void initialize_windows(App& app, const std::vector<std::string>& args);

// Shows and focuses `main`, sets Regular and emits "main-window-shown". Errors: "Main window not
// found", "Failed to show window: {}", "Failed to focus window: {}", "Failed to show dock icon: {}".
std::expected<void, std::string> show_main_window(App& app);
// Hides `main`; the activation policy stays.
std::expected<void, std::string> hide_main_window(App& app);
// Whether `main` is visible; false without a main window.
std::expected<bool, std::string> is_window_visible(App& app);

// The window-event and run-event handlers. `services` supplies the ask panel's show, the
// liveness check and the version re-check.
class WindowManager {
 public:
  WindowManager(App& app, DesktopServices services);

  WindowEventHandler window_event_handler();
  RunEventHandler run_event_handler();

  static constexpr int64_t kNeverChecked = std::numeric_limits<int64_t>::min();
  // Monotonic-clock seconds at which the focus-triggered version re-check last started
  // (kNeverChecked before the first).
  int64_t last_version_check() const { return shared_->last_version_check.load(); }

 private:
  struct Shared {
    App* app;
    DesktopServices services;
    std::atomic<int64_t> last_version_check{kNeverChecked};
  };
  static void focus_task(const std::shared_ptr<Shared>& shared, bool focused);
  std::shared_ptr<Shared> shared_;
};

}  // namespace pexalo
