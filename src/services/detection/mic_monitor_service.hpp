#pragma once
// The meeting monitor: a polling task asks its own detector which known applications hold the
// microphone (at once, then 5 s after each pass on the app's clock), keeps the latest answer, and
// debounces the answers into meetings. A meeting starts on the first poll that finds the
// microphone in use and ends after two consecutive polls find it free. Events:
//   "mic-usage-changed"              the poll's MicUsageState, when in-use changed or a new pid appeared
//   "show-mic-notification"          at a meeting's start (once per meeting)
//   "show-meeting-end-notification"  at a meeting's end
// While the microphone is in use the monitor notes whether a recording runs and cancels an armed
// auto-pause; at the end of a meeting during which a recording ran it arms the auto-pause.
//
// Threads and locks: the service is shared (the monitor slot of AppState, commands); the polling
// task holds the same Shared block. `current_state`, `known_processes`, `pending_auto_pause` and
// `detector` are each behind their own mutex, held only for short sections; `current_state` is
// taken before `known_processes` and no other section holds two. The three flags are atomics.
// The task's own detector and its meeting state (check count, debounced state, idle polls) belong
// to the task alone.

#include <atomic>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/error.hpp"
#include "base/cancellation.hpp"
#include "services/detection/mic_detection.hpp"

namespace pexalo {

struct App;

// What the meeting monitor needs from the recording side; the recording service implements it
// and the assembly puts it in App::meeting_recording.
class MeetingRecordingLink {
 public:
  virtual ~MeetingRecordingLink() = default;
  // Whether a recording runs now.
  virtual bool is_recording() = 0;
  // Arms the auto-pause task: after its delay it pauses a recording that still runs and tells
  // the pages. Cancelling the returned token before it acts ends it without any effect.
  virtual CancellationToken spawn_auto_pause_task() = 0;
};

inline constexpr std::string_view kMicUsageChangedEvent = "mic-usage-changed";
inline constexpr std::string_view kShowMicNotificationEvent = "show-mic-notification";
inline constexpr std::string_view kShowMeetingEndNotificationEvent = "show-meeting-end-notification";

// The "show-mic-notification" payload for the processes of a meeting's first poll.
nlohmann::json mic_notification_payload(const std::vector<ProcessInfo>& processes);
// The "show-meeting-end-notification" payload.
nlohmann::json meeting_end_payload(bool was_recording_during_session);

class MicMonitorService {
 public:
  static constexpr Duration kPollPause = std::chrono::seconds(5);
  static constexpr uint8_t kReleaseThreshold = 2;
  static constexpr uint32_t kInfoCheckEvery = 6;

  // `detector` serves only for its name; the polling task makes its own with the app's detector
  // factory. Starts nothing.
  MicMonitorService(App& app, std::unique_ptr<MicDetector> detector);
  ~MicMonitorService();
  MicMonitorService(const MicMonitorService&) = delete;
  MicMonitorService& operator=(const MicMonitorService&) = delete;

  // Sets the running flag and spawns the polling task on the app's executor. Already running:
  // a warning and success. Fails when the task's detector cannot be made or nothing can run it.
  // The task also ends, its pause cut short, when the executor shuts down (the process ends).
  std::expected<void, AppError> start_monitoring();
  // Clears the running flag and the two meeting flags; the task ends at the start of its next
  // cycle (its pause is cut short). Never fails; leaves an armed auto-pause alone.
  std::expected<void, AppError> stop_monitoring();

  // A copy of the latest state.
  MicUsageState get_current_state() const;
  // The detector's name (under the detector mutex).
  std::string detector_name() const;

  bool is_monitoring() const { return shared_->is_monitoring.load(); }
  bool notification_shown() const { return shared_->notification_shown.load(); }
  bool was_recording_during_session() const { return shared_->was_recording_during_session.load(); }
  // The stop and discard recording commands clear the flag after a successful stop or discard.
  void clear_was_recording_during_session() { shared_->was_recording_during_session.store(false); }

  // Records `current` into `known` (pid -> process) and returns the processes whose pids were not
  // in it, in order; a pid seen earlier in the same list is not new. Pids absent from `current`
  // are dropped from `known`.
  static std::vector<ProcessInfo> detect_new_processes(std::map<uint32_t, ProcessInfo>& known,
                                                       const std::vector<ProcessInfo>& current);

 private:
  struct Shared {
    std::atomic<bool> is_monitoring{false};
    std::atomic<bool> notification_shown{false};
    std::atomic<bool> was_recording_during_session{false};
    mutable std::mutex state_mutex;
    MicUsageState current_state;
    std::mutex known_mutex;
    std::map<uint32_t, ProcessInfo> known_processes;
    std::mutex auto_pause_mutex;
    std::optional<CancellationToken> pending_auto_pause;
    // Wakes the running task's pause when monitoring stops; a new one per start.
    std::mutex wake_mutex;
    CancellationToken wake;
  };
  class PollingTask;

  App& app_;
  std::shared_ptr<Shared> shared_;
  mutable std::mutex detector_mutex_;
  std::unique_ptr<MicDetector> detector_;
};

}  // namespace pexalo
