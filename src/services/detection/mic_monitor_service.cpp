/*
 * Polls a microphone detector from a background task and turns its raw answers into debounced
 * meeting starts and ends, sent as shell events. start_monitoring makes a fresh detector, installs
 * a new wake token and spawns the task. A cycle asks the detector, updates the state in the Shared
 * block, emits what changed, and arms or cancels the auto-pause. Service and task share that block
 * by shared_ptr, so its data lasts as long as either holds it. Stopping clears the running flag
 * and cancels the token, and the task looks at both before each cycle.
 */
#include "services/detection/mic_monitor_service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/app.hpp"
#include "base/log.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::mic_monitor_service";

using json = nlohmann::json;

// Joins the first `count` names; a count beyond the list is cut to its size, and an empty list
// gives an empty string.
std::string joined_names(const std::vector<ProcessInfo>& processes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < processes.size(); ++i) {
    if (i > 0) out += ", ";
    out += processes[i].name;
  }
  return out;
}

// Lowers only the ASCII letters, so the bytes of a multi-byte UTF-8 name pass unchanged and the
// result does not depend on the locale.
bool contains_slack(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("slack") != std::string::npos;
}

}  // namespace

// Only the first process decides between the huddle and the meeting title: Slack in second place
// still gives the meeting title. An empty list is accepted and gives the meeting title with empty
// texts.
json mic_notification_payload(const std::vector<ProcessInfo>& processes) {
  const size_t n = processes.size();
  const bool huddle = n > 0 && contains_slack(processes.front().name);
  // Up to three names are written out; from four on, two are named and the rest counted. Five
  // processes A to E give "A, B and 3 more", while appName below still lists all five.
  std::string subtitle =
      n < 4 ? joined_names(processes, n) : fmt::format("{} and {} more", joined_names(processes, 2), n - 2);
  return json{{"titleKey", huddle ? "mic_notification_huddle_detected" : "mic_notification_meeting_detected"},
              {"subtitle", std::move(subtitle)},
              {"appName", joined_names(processes, n)},
              {"processes", processes}};
}

json meeting_end_payload(bool was_recording_during_session) {
  return json{{"titleKey", "mic_notification_meeting_ended"},
              {"subtitleKey", "mic_notification_finalize_notes"},
              {"appNameKey", "mic_notification_meeting_completed"},
              {"wasRecordingDuringSession", was_recording_during_session}};
}

// The polling task: owns its detector and the debounced meeting state.
class MicMonitorService::PollingTask {
 public:
  PollingTask(App& app, std::shared_ptr<Shared> shared, std::unique_ptr<MicDetector> detector, CancellationToken wake)
      : app_(app), shared_(std::move(shared)), detector_(std::move(detector)), wake_(std::move(wake)) {}

  void run() {
    log_info(kTarget, "🔄 [MIC MONITORING] Background monitoring task started");
    for (;;) {
      // The wake token is cancelled when this task's monitoring stops, and when the process ends.
      if (!shared_->is_monitoring.load() || wake_.is_cancelled()) {
        log_info(kTarget, "Microphone monitoring stopped");
        return;
      }
      cycle();
      // The result of the sleep is not needed: a cancelled pause returns early and the check at
      // the top of the loop ends the task.
      app_.clock->sleep_for(kPollPause, &wake_);
    }
  }

 private:
  enum class Transition { None, MeetingStart, MeetingEnd };

  // Without a shell nothing is sent and `error` stays empty, so callers go on as after a
  // successful emission.
  void emit(std::string_view event, const json& payload, std::string* error) {
    if (!app_.shell) return;
    if (auto r = app_.shell->emit_all(event, payload); !r && error) *error = r.error();
  }

  void cycle() {
    ++check_count_;
    auto checked = detector_->check_mic_usage();
    // A failed check leaves everything but the check count as it was: it neither counts as a free
    // poll nor resets the idle count, so free, failed, free still ends a meeting.
    if (!checked) {
      log_error(kTarget, "Failed to check microphone usage: {}", AppError::audio_device(checked.error()).display());
      return;
    }
    const MicUsageState& state = *checked;
    const size_t count = state.using_processes.size();
    if (check_count_ % kInfoCheckEvery == 0) {
      log_info(kTarget, "🔍 [MIC MONITORING] Periodic check #{}: is_in_use={}, processes={}", check_count_,
               state.is_in_use, count);
    } else {
      log_debug(kTarget, "🔍 [MIC CHECK] Detector returned: is_in_use={}, processes={}", state.is_in_use, count);
    }

    bool in_use_changed = false;
    std::vector<ProcessInfo> new_processes;
    {
      // Comparison and replacement happen under one hold of the state mutex, so a reader gets
      // either the old state or the new one. The known-process mutex is taken inside it, and other
      // code must keep that order to avoid a deadlock.
      std::lock_guard lock(shared_->state_mutex);
      const bool was_in_use = shared_->current_state.is_in_use;
      {
        std::lock_guard known_lock(shared_->known_mutex);
        new_processes = detect_new_processes(shared_->known_processes, state.using_processes);
      }
      in_use_changed = was_in_use != state.is_in_use;
      if (in_use_changed) {
        log_info(kTarget, "🔄 [STATE CHANGE] Microphone state: {} → {} (processes: {} → {})", was_in_use,
                 state.is_in_use, shared_->current_state.using_processes.size(), count);
      }
      shared_->current_state = state;
    }

    // Emitted after both locks are released, so a listener running inside the emission can call
    // get_current_state without blocking on this thread's own lock. A process that leaves while
    // another still records causes no event: going from {A, B} to {A} changes neither condition.
    if (in_use_changed || !new_processes.empty()) {
      std::string error;
      emit(kMicUsageChangedEvent, json(state), &error);
      if (!error.empty()) log_error(kTarget, "Failed to emit mic usage event: {}", error);
    }

    // Debounces the raw answers. With a threshold of 2, the polls used, free, used raise the idle
    // count to 1 and reset it, giving no transition; used, free, free reach 2 and give MeetingEnd.
    // Only a poll that flips mic_active_ yields a transition.
    Transition transition = Transition::None;
    if (state.is_in_use) {
      if (idle_polls_ > 0) {
        log_info(kTarget, "🔄 [DEBOUNCE] Pending release cancelled — mic reacquired (likely device switch)");
        idle_polls_ = 0;
      }
      if (!mic_active_) {
        mic_active_ = true;
        transition = Transition::MeetingStart;
      }
    } else if (mic_active_) {
      ++idle_polls_;
      if (idle_polls_ >= kReleaseThreshold) {
        mic_active_ = false;
        idle_polls_ = 0;
        transition = Transition::MeetingEnd;
      } else {
        log_info(kTarget, "🔄 [DEBOUNCE] Mic appears released (poll {}/{}), waiting for confirmation", idle_polls_,
                 kReleaseThreshold);
      }
    }

    if (state.is_in_use) {
      log_info(kTarget, "🎤 MICROPHONE DETECTED: {} processes using microphone: [{}]", count,
               joined_names(state.using_processes, count));
      auto recording = app_.meeting_recording;
      // The flag is only ever set here, so a recording that stops before the meeting does still
      // counts at its end, unless the flag is cleared from outside.
      if (recording && recording->is_recording()) shared_->was_recording_during_session.store(true);
      {
        std::lock_guard lock(shared_->auto_pause_mutex);
        // Taking the token out of the slot while holding the lock leaves the slot empty, so a
        // later poll does not cancel the same token again.
        if (auto pending = std::exchange(shared_->pending_auto_pause, std::nullopt)) {
          log_info(kTarget, "🚫 [AUTO-PAUSE] Meeting in progress — cancelling pending auto-pause");
          pending->cancel();
        }
      }
      if (transition == Transition::MeetingStart && !shared_->notification_shown.load()) {
        send_meeting_notification(state);
      } else if (in_use_changed) {
        // Reached, for example, when the microphone returns after a single free poll: the raw
        // state changed twice, but the debounced meeting never ended.
        log_info(kTarget, "🔕 [MIC ONGOING] Microphone already in use, not showing notification for new apps");
      }
    } else if (transition == Transition::MeetingEnd) {
      // Read before the flags are reset below, because both the event payload and the auto-pause
      // decision depend on it.
      const bool was_recording = shared_->was_recording_during_session.load();
      log_info(kTarget, "🔇 [MIC RELEASED] Microphone usage stopped (debounced, was_recording_during_session={})",
               was_recording);
      std::string error;
      emit(kShowMeetingEndNotificationEvent, meeting_end_payload(was_recording), &error);
      if (error.empty()) {
        log_info(kTarget, "✅ Emitted meeting end notification event to main thread");
      } else {
        log_error(kTarget, "❌ Failed to emit meeting end notification event: {}", error);
      }
      if (was_recording) {
        std::lock_guard lock(shared_->auto_pause_mutex);
        // Any earlier auto-pause is cancelled before the new one is armed, so the slot never drops
        // a token whose task could still act.
        if (auto pending = std::exchange(shared_->pending_auto_pause, std::nullopt)) pending->cancel();
        if (auto recording = app_.meeting_recording) shared_->pending_auto_pause = recording->spawn_auto_pause_task();
      }
      shared_->notification_shown.store(false);
      shared_->was_recording_during_session.store(false);
    }
    log_debug(kTarget, "Mic usage check: {} processes using microphone", count);
  }

  void send_meeting_notification(const MicUsageState& state) {
    log_info(kTarget, "🔔 [MIC STARTED] Microphone usage started, showing notification");
    std::string error;
    emit(kShowMicNotificationEvent, mic_notification_payload(state.using_processes), &error);
    if (error.empty()) {
      // Set only after a successful emission; it is cleared at the end of the meeting or when
      // monitoring stops.
      shared_->notification_shown.store(true);
      log_info(kTarget, "✅ Emitted mic notification event to main thread");
    } else {
      log_error(kTarget, "❌ Failed to emit mic notification event: {}", error);
    }
  }

  App& app_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<MicDetector> detector_;
  CancellationToken wake_;
  uint32_t check_count_ = 0;
  // The debounced view of the microphone. It stays true through the first free poll, while
  // current_state already says free.
  bool mic_active_ = false;
  uint8_t idle_polls_ = 0;
};

MicMonitorService::MicMonitorService(App& app, std::unique_ptr<MicDetector> detector)
    : app_(app), shared_(std::make_shared<Shared>()), detector_(std::move(detector)) {
  shared_->current_state = idle_mic_usage_state(app_.clock->system_now());
}

MicMonitorService::~MicMonitorService() = default;

std::string MicMonitorService::detector_name() const {
  std::lock_guard lock(detector_mutex_);
  return detector_ ? detector_->detector_name() : std::string();
}

std::expected<void, AppError> MicMonitorService::start_monitoring() {
  if (shared_->is_monitoring.load()) {
    log_warn(kTarget, "Microphone monitoring is already running");
    return {};
  }
  if (!app_.executor) return std::unexpected(AppError::internal("no task executor to run the monitor"));
  if (!app_.mic_detector_factory) return std::unexpected(AppError::internal("no microphone detector available"));
  // The task's detector is made before any shared state changes, so a failing factory leaves
  // monitoring off and the error is simply returned.
  auto task_detector = app_.mic_detector_factory();
  if (!task_detector) return std::unexpected(AppError::audio_device(task_detector.error()));

  log_info(kTarget, "✅ [MIC MONITORING] Starting full microphone usage monitoring with detector: {}", detector_name());
  CancellationToken wake;
  {
    std::lock_guard lock(shared_->wake_mutex);
    shared_->wake.cancel();  // a task of an earlier start that has not ended yet ends now
    shared_->wake = wake;
  }
  // Links executor shutdown to the new token, so a task in its pause wakes when the process ends.
  app_.executor->stopping().propagate_to(wake);
  // Must precede the spawn, as the task ends at once if it finds the flag false. A leftover task
  // would also see this true value, which is why its own token is cancelled above.
  shared_->is_monitoring.store(true);
  auto task = std::make_shared<PollingTask>(app_, shared_, std::move(*task_detector), wake);
  app_.executor->spawn([task] { task->run(); }, "mic-monitor");
  return {};
}

// The latest state and the known processes are kept, so after a restart a process still recording
// is not reported as new. The debounced state belongs to the task, so the new task can still begin
// a meeting with it.
std::expected<void, AppError> MicMonitorService::stop_monitoring() {
  if (shared_->is_monitoring.load()) {
    log_info(kTarget, "Stopping microphone usage monitoring");
    shared_->is_monitoring.store(false);
    shared_->notification_shown.store(false);
    shared_->was_recording_during_session.store(false);
    std::lock_guard lock(shared_->wake_mutex);
    shared_->wake.cancel();
  } else {
    log_warn(kTarget, "Microphone monitoring is not running");
  }
  return {};
}

MicUsageState MicMonitorService::get_current_state() const {
  std::lock_guard lock(shared_->state_mutex);
  return shared_->current_state;
}

// With known pids {10, 20} and current pids 20, 30, 30, the result holds the first 30 and known
// becomes {20, 30}. Records sharing a pid count as one process, and a known pid keeps the record
// it was first stored with.
std::vector<ProcessInfo> MicMonitorService::detect_new_processes(std::map<uint32_t, ProcessInfo>& known,
                                                                 const std::vector<ProcessInfo>& current) {
  std::vector<ProcessInfo> fresh;
  for (const auto& p : current) {
    if (known.emplace(p.pid, p).second) {
      fresh.push_back(p);
      log_info(kTarget, "New process using microphone: {} (PID: {})", p.name, p.pid);
    }
  }
  // An empty `current` matches nothing, so it clears the map, and a process that comes back later
  // is new again.
  std::erase_if(known, [&](const auto& entry) {
    return std::none_of(current.begin(), current.end(), [&](const ProcessInfo& p) { return p.pid == entry.first; });
  });
  return fresh;
}

}  // namespace pexalo
