#pragma once
// Quitting, reopening and waking:
// - the user's quit (Ctrl+Q in the main window) never ends the process: the main window and the
//   overlay are hidden, the application leaves the taskbar (Accessory) and a recording goes on;
// - a system quit (SIGTERM, SIGHUP, the login manager's shutdown notice) ends it, after giving a
//   recording that may be running (a busy recording-state lock counts as running) at most 8 s to
//   finalise; the process ends whatever the stop's outcome. Before the stop, the recording's audio
//   that is not at the service yet is written to the chunk store (end_recording_before_exit), so
//   only the network is bounded, never the local write;
// - a reopen shows the main window and hides the ask panel; a wake from sleep checks the main
//   page's liveness 3 s later.
//
// Threads: the handlers run on the main thread and never wait there; the bounded stop and the
// wake probe run as tasks. The stop itself runs on a thread of its own, so an unfinished stop is
// left behind without holding the quit.

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "desktop/desktop_services.hpp"

namespace pexalo {

struct App;

inline constexpr Duration kQuitStopBound = std::chrono::seconds(8);
inline constexpr Duration kWakeProbeDelay = std::chrono::seconds(3);

enum class StopOutcome { Stopped, Failed, TimedOut };
struct BoundedStop {
  StopOutcome outcome = StopOutcome::Stopped;
  std::string error;  // Failed: the stop's error text
};

// Runs `stop` on a thread of its own and waits on `clock` up to `bound` for it. A missing stop
// function or a thread that cannot be started counts as Failed.
BoundedStop run_bounded_stop(const std::function<std::expected<void, std::string>()>& stop, Clock& clock,
                             Duration bound = kQuitStopBound);

// What every quit does with a recording before the process ends: keeps the unsent audio, then
// runs the bounded stop when `recording` (the stop's outcome is logged with the lines that
// `lines` gives, in the order stopped cleanly, failed ({} = error), timed out ({} = seconds)).
struct StopLines {
  std::string_view target;  // the log target of the quit's own lines
  std::string_view stopped;
  std::string_view failed;
  std::string_view timed_out;
};
void end_recording_before_exit(const RecordingActions& recording, Clock& clock, bool recording_runs,
                               const StopLines& lines);

class QuitHandler {
 public:
  QuitHandler(App& app, DesktopServices services);

  // Routes the shell's quit gesture to handle_user_quit.
  void install();

  void handle_user_quit();
  // `reason` names the notice ("SIGTERM", "SIGHUP", "PrepareForShutdown"). Returns at once; the
  // process ends from a task. A second notice while one is being handled is ignored.
  void handle_system_quit(std::string_view reason);
  void handle_reopen();
  void handle_wake();

 private:
  struct Shared {
    App* app;
    DesktopServices services;
    std::atomic<bool> quitting{false};
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace pexalo
