/*
 * Starts, stops and queries the microphone monitor and keeps the user's wish for it in the
 * settings store. The MicMonitorService lives in one slot of the container's state: a start fills
 * it under the write lock, a stop command empties it, and the status commands look at it under the
 * read lock. The conditional starts check the sign-in and the stored setting, then take the same
 * path as the plain start. The stop command records the wish; the stop functions themselves leave
 * the setting alone.
 */
#include "commands/mic_monitoring.hpp"

#include <fmt/format.h>

#include "app/settings_store.hpp"
#include "base/log.hpp"
#include "services/detection/mic_monitor_service.hpp"
#include "services/signin/auth_service.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::commands::mic_monitoring";
// The two conditional starts belong to the sign-in commands' flow and log under their module.
constexpr std::string_view kAuthTarget = "pexalo::commands::auth";

using json = nlohmann::json;

// Writes the wish; a store that cannot be opened or saved is dropped silently. True when the
// store opened.
bool write_wish(App& app, bool enabled) {
  auto store = open_settings_store(app);
  if (!store) return false;
  (void)(*store)->set_and_save(settings_key::kMicMonitoringEnabled, enabled);
  return true;
}

// Makes a new detector on each call. A missing factory and a failing one both end as an
// audio-device error, so callers format the two alike through display().
std::expected<std::unique_ptr<MicDetector>, AppError> create_detector(App& app) {
  if (!app.mic_detector_factory) {
    return std::unexpected(AppError::audio_device("no microphone detector on this platform"));
  }
  auto made = app.mic_detector_factory();
  if (!made) return std::unexpected(AppError::audio_device(made.error()));
  return std::move(*made);
}

// Turns a result without a value into a command answer: null for success, the unchanged text for
// an error.
CommandResult unit(const std::expected<void, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return json(nullptr);
}

CommandResult start_command(CommandCall& c) { return unit(start_mic_monitoring(c.app)); }

CommandResult stop_command(CommandCall& c) {
  log_info(kTarget, "Stopping microphone monitoring and saving disabled preference...");
  // Stopping comes before the write, so when it fails the command is rejected and the stored
  // setting is not touched.
  if (auto r = stop_mic_monitoring_service(c.app); !r) return std::unexpected(r.error());
  if (write_wish(c.app, false)) log_info(kTarget, "Mic monitoring setting saved: disabled");
  log_info(kTarget, "Microphone monitoring stopped and preference saved");
  return json(nullptr);
}

// The log lines of a conditional start: a on entry, b when nobody is signed in, c when the setting
// is off, d just before the start. Callers fill them by position, so their order matters.
struct ConditionalTexts {
  std::string_view a, b, c, d;
};

// Being signed out or having the setting off is a normal outcome and answers null, the same as a
// successful start, so the log lines are what tells these cases apart. A missing container or
// sign-in service is a rejection.
CommandResult conditional_start(CommandCall& c, const ConditionalTexts& t) {
  log_message(LogLevel::Info, kAuthTarget, std::string(t.a));
  auto auth = c.app.container ? c.app.container->auth_service : nullptr;
  if (!auth) {
    return std::unexpected(fmt::format("Failed to check authentication: {}",
                                       AppError::internal("the sign-in service is not available").display()));
  }
  if (!auth->is_authenticated()) {
    log_message(LogLevel::Info, kAuthTarget, std::string(t.b));
    return json(nullptr);
  }
  // This test must come before the start, because start_mic_monitoring stores the setting as
  // enabled. Without it, a user who had turned monitoring off would find it turned on again.
  if (!get_mic_monitoring_enabled(c.app)) {
    log_message(LogLevel::Info, kAuthTarget, std::string(t.c));
    return json(nullptr);
  }
  log_message(LogLevel::Info, kAuthTarget, std::string(t.d));
  return unit(start_mic_monitoring(c.app));
}

CommandResult start_if_authenticated(CommandCall& c) {
  return conditional_start(c, {"Checking authentication before starting mic monitoring",
                               "User not authenticated - skipping mic monitoring startup",
                               "Mic monitoring disabled in settings - skipping startup",
                               "User authenticated and monitoring enabled - starting mic monitoring"});
}

CommandResult start_after_permissions(CommandCall& c) {
  return conditional_start(c, {"Starting mic monitoring after permissions granted",
                               "User no longer authenticated - skipping mic monitoring",
                               "Mic monitoring disabled in settings - skipping",
                               "Starting mic monitoring with confirmed permissions"});
}

CommandResult is_active(CommandCall& c) {
  if (!c.app.container) return json(false);
  // The slot stays read-locked until the return, so a stop cannot empty it between the test for a
  // monitor and the call on it.
  auto slot = c.app.container->state->mic_monitor->read();
  return json(*slot && (*slot)->is_monitoring());
}

CommandResult get_enabled(CommandCall& c) { return json(get_mic_monitoring_enabled(c.app)); }

CommandResult get_usage_status(CommandCall& c) {
  if (c.app.container) {
    auto slot = c.app.container->state->mic_monitor->read();
    if (*slot) return json((*slot)->get_current_state());
  }
  // Reached without a container or with an empty slot: an idle state built with the current time
  // takes the place of a live one.
  return json(idle_mic_usage_state(c.app.clock->system_now()));
}

CommandResult trigger_manual_detection(CommandCall& c) {
  log_info(kTarget, "Manual microphone detection triggered");
  // Uses a detector of its own for a single check, so it works with or without a running monitor
  // and leaves both the slot and the setting alone.
  auto detector = create_detector(c.app);
  if (!detector) {
    log_error(kTarget, "Failed to create mic detector: {}", detector.error().display());
    return std::unexpected(fmt::format("Failed to create detector: {}", detector.error().display()));
  }
  auto state = (*detector)->check_mic_usage();
  if (!state) {
    const std::string text = AppError::audio_device(state.error()).display();
    log_error(kTarget, "Manual mic detection failed: {}", text);
    return std::unexpected(fmt::format("Detection failed: {}", text));
  }
  log_info(kTarget, "Manual detection completed - Found {} processes using microphone", state->using_processes.size());
  return json(*state);
}

}  // namespace

std::expected<void, std::string> start_mic_monitoring(App& app) {
  log_info(kTarget, "Starting microphone monitoring...");
  if (!app.container) return std::unexpected(AppError::internal("the service container is not available").display());
  {
    // The write lock is held from the test to the assignment, so two starts at once cannot both
    // create a monitor: the second waits and then finds the first one running. After a new start
    // the block releases the lock before the setting is written.
    auto slot = app.container->state->mic_monitor->write();
    // A monitor that is in the slot but no longer monitoring does not count as active; a new one
    // replaces it below.
    if (*slot && (*slot)->is_monitoring()) {
      log_info(kTarget, "Microphone monitoring is already active");
      // The wish is recorded even when nothing has to be started, since the stored setting may
      // still say disabled.
      write_wish(app, true);
      return {};
    }
    auto detector = create_detector(app);
    if (!detector) {
      log_error(kTarget, "Failed to create mic detector: {}", detector.error().display());
      return std::unexpected(fmt::format("Failed to initialize microphone detection: {}", detector.error().display()));
    }
    log_info(kTarget, "🎤 [MIC MONITORING] Platform supports microphone monitoring - using full detector");
    auto monitor = std::make_shared<MicMonitorService>(app, std::move(*detector));
    // Started before it goes into the slot, so that a failure leaves the slot as it was and the
    // setting unwritten.
    if (auto started = monitor->start_monitoring(); !started) {
      log_error(kTarget, "Failed to start microphone monitoring: {}", started.error().display());
      return std::unexpected(fmt::format("Failed to start monitoring: {}", started.error().display()));
    }
    *slot = std::move(monitor);
  }
  if (write_wish(app, true)) log_info(kTarget, "Mic monitoring setting saved: enabled");
  log_info(kTarget, "Microphone monitoring started successfully");
  return {};
}

std::expected<void, std::string> stop_mic_monitoring_service(App& app) {
  log_info(kTarget, "Stopping microphone monitoring service...");
  std::shared_ptr<MicMonitorService> monitor;
  if (app.container) {
    auto slot = app.container->state->mic_monitor->write();
    // The monitor is taken out under the lock and stopped after the lock is released, so status
    // queries need not wait for the stop. The local pointer keeps the service alive until then.
    monitor = std::exchange(*slot, nullptr);
  }
  // Having nothing to stop counts as success, so a second stop does no harm.
  if (!monitor) {
    log_info(kTarget, "Microphone monitoring was not active");
    log_info(kTarget, "Microphone monitoring service stopped");
    return {};
  }
  if (auto r = monitor->stop_monitoring(); !r) {
    log_error(kTarget, "Failed to stop microphone monitoring: {}", r.error().display());
    return std::unexpected(fmt::format("Failed to stop monitoring: {}", r.error().display()));
  }
  log_info(kTarget, "Microphone monitoring service stopped");
  return {};
}

// Stops the monitor but leaves it in the slot, unlike stop_mic_monitoring_service, so status
// queries still reach it. A later start replaces it once is_monitoring() is false. An error while
// stopping is dropped.
void stop_mic_monitor_in_place(App& app) {
  if (!app.container) return;
  // Copies the pointer; the read lock is a temporary that ends with this statement, so
  // stop_monitoring runs without holding it.
  std::shared_ptr<MicMonitorService> monitor = *app.container->state->mic_monitor->read();
  if (monitor) (void)monitor->stop_monitoring();
}

std::expected<void, std::string> register_mic_monitoring_commands(Dispatcher& d) {
  const std::pair<const char*, CommandHandler> commands[] = {
      {"start_mic_monitoring_if_authenticated", start_if_authenticated},
      {"trigger_manual_mic_detection", trigger_manual_detection},
      {"get_mic_monitoring_enabled", get_enabled},
      {"is_mic_monitoring_active", is_active},
      {"get_mic_usage_status", get_usage_status},
      {"stop_mic_monitoring", stop_command},
      {"start_mic_monitoring", start_command},
      {"start_mic_monitoring_after_permissions", start_after_permissions},
  };
  // The first name that cannot be added ends registration, and its error is returned.
  for (const auto& [name, handler] : commands) {
    if (auto r = d.add(name, handler); !r) return r;
  }
  return {};
}

}  // namespace pexalo
