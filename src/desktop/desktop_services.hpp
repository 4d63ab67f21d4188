#pragma once
// What the desktop integration asks of other subsystems, filled by the start-up assembly:
// the recording service's stop, the tray's start path, the ask panel, the page-liveness and
// version re-checks, and how the process ends. An empty function means "not available": each
// caller says what it does then.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pexalo {

struct App;

struct RecordingActions {
  // Finalises the running recording; the error is the display text of the service's error. May
  // take far longer than any bound a caller puts on it.
  std::function<std::expected<void, std::string>()> stop_recording;
  // The start path shared with the notification panel's start button.
  std::function<std::expected<void, std::string>()> start_recording;
  // The set-up after a start (hide the main window, place the overlay, apply the rule, refresh
  // the tray), given the source text ("system tray").
  std::function<std::expected<void, std::string>(std::string_view source)> post_recording_setup;
  // Before the process ends: stops capture and writes every sample of the recording that is not
  // at the service yet to the chunk store (local work, never bounded by the quit's wait for the
  // network). Does nothing when no recording needs it.
  std::function<void()> keep_unsent_audio;
};

struct AskPanelActions {
  // The gated commands: refuse (answering success) unless the ask panel is allowed.
  std::function<std::expected<void, std::string>()> show;
  std::function<std::expected<void, std::string>(bool expanded)> set_expanded;
  std::function<std::expected<void, std::string>()> toggle;
  // The service's own operations, never refused.
  std::function<std::expected<bool, std::string>()> is_visible;
  std::function<std::expected<bool, std::string>()> is_expanded;
  std::function<std::expected<void, std::string>()> hide;
};

struct DesktopServices {
  RecordingActions recording;
  AskPanelActions ask_panel;
  // The web-page liveness check of the main window (waits for its probes).
  std::function<void()> check_liveness;
  // The minimum-version re-check; the answer is not used.
  std::function<std::expected<void, std::string>()> version_recheck;
  // Ends the process at once with the code (logs flushed first); never returns in production.
  std::function<void(int code)> terminate_process;
};

// Whether a recording runs, waiting for the recording-state read lock. False without a container.
bool desktop_is_recording(App& app);
// One attempt to read the flag without waiting: nullopt when the lock is busy, false without a
// container.
std::optional<bool> desktop_try_is_recording(App& app);

// Fills what is empty with the process's own implementations: the liveness check and version
// re-check of the app, and a termination that flushes the logs and ends the process.
DesktopServices with_defaults(App& app, DesktopServices services);

}  // namespace pexalo
