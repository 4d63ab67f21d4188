#pragma once
// Recovery of a main-window page that stopped answering while the process is fine (typically
// after sleep or a long time in the background).
//
// check_and_recover probes the page with a script that calls the command
// webview_liveness_pong with a fresh nonce. When neither of two probes is answered within 2 s
// each, the main window's web view is reloaded (falling back to navigating to its current URL),
// at most once every 30 s of the monotonic clock. Any number of checks may run at once; each takes
// its own nonces, an answer to a later probe also satisfies an earlier one, and of several checks
// that find the page dead together exactly one reloads it.
//
// Shared state: three atomics (the last nonce handed out, the highest nonce answered, the instant
// of the last reload), plus a mutex and condition variable used only to wake waiting checks when
// an answer arrives.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

namespace pexalo {

struct App;
class Shell;
class Clock;

// The script that makes the page answer probe `nonce` through the page's own command channel;
// it does nothing when that channel is missing.
std::string liveness_probe_script(uint64_t nonce);

class WebviewLiveness {
 public:
  static constexpr int kStrikes = 2;
  static constexpr std::chrono::milliseconds kAnswerTime{2000};
  static constexpr std::chrono::seconds kReloadDebounce{30};

  // One check of the window "main" (nothing when it is missing or hidden). Blocks for up to
  // kStrikes * kAnswerTime on `clock`.
  void check_and_recover(Shell& shell, Clock& clock);

  // A page's answer. LAST_PONG only grows; an answer above the last nonce handed out cannot come
  // from a probe and is ignored. Returns false when ignored.
  bool pong(uint64_t nonce);

  uint64_t last_probe() const { return probe_nonce_.load(); }
  uint64_t last_pong() const { return last_pong_.load(); }

 private:
  void reload_dead_page(Shell& shell, Clock& clock);

  static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();

  std::atomic<uint64_t> probe_nonce_{0};
  std::atomic<uint64_t> last_pong_{0};
  std::atomic<int64_t> last_reload_ns_{kNever};  // monotonic instant of the last reload

  std::mutex wake_mutex_;
  std::condition_variable_any wake_cv_;
};

// WebviewLiveness::check_and_recover with the app's liveness service, shell and clock.
void check_and_recover(App& app);

}  // namespace pexalo
