/*
 * Connects the pages' recording commands to the recording service held in the App's container. The
 * service is looked up anew for each call, and its result is converted for the page. Stop and
 * discard have a second step on success: they clear a flag on the meeting monitor, if the slot
 * holds one.
 */
#include "commands/recording.hpp"

#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "services/detection/mic_monitor_service.hpp"
#include "services/recording/recording_service.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::commands::recording";

using json = nlohmann::json;

// A missing container and a container without the service give the same error. The returned
// pointer shares ownership, so the service stays alive for the whole call.
std::expected<std::shared_ptr<RecordingService>, std::string> service_of(CommandCall& c) {
  auto service = c.app.container ? c.app.container->recording_service : nullptr;
  if (!service) return std::unexpected(std::string("Internal error: no recording service"));
  return service;
}

// The recording of the current meeting is over: a meeting that ends now is no longer reported as
// recorded.
void clear_monitor_flag(CommandCall& c) {
  // Copies the shared pointer out of the slot; what read() returns is a temporary that ends with
  // this statement, so the monitor is called afterwards without it. The container is not tested
  // because both callers have already passed service_of.
  std::shared_ptr<MicMonitorService> monitor = *c.app.container->state->mic_monitor->read();
  if (monitor) monitor->clear_was_recording_during_session();
}

}  // namespace

std::expected<void, std::string> register_recording_commands(Dispatcher& d) {
  if (auto r = d.add("start_recording", [](CommandCall& c) -> CommandResult {
        auto s = service_of(c);
        if (!s) return std::unexpected(s.error());
        return to_command_result((*s)->start_recording());
      });
      !r) {
    return r;
  }
  if (auto r = d.add("stop_recording", [](CommandCall& c) -> CommandResult {
        auto s = service_of(c);
        if (!s) return std::unexpected(s.error());
        auto stopped = (*s)->stop_recording();
        // Only after success: when stopping fails, the recording may not be over, so the flag
        // stays as it is.
        if (stopped) clear_monitor_flag(c);
        return to_command_result(stopped);
      });
      !r) {
    return r;
  }
  if (auto r = d.add("discard_recording", [](CommandCall& c) -> CommandResult {
        auto s = service_of(c);
        if (!s) return std::unexpected(s.error());
        auto discarded = (*s)->discard_recording();
        if (discarded) clear_monitor_flag(c);
        return to_command_result(discarded);
      });
      !r) {
    return r;
  }
  return d.add("reset_recording_state", [](CommandCall& c) -> CommandResult {
    auto s = service_of(c);
    if (!s) return std::unexpected(s.error());
    log_warn(kTarget, "Force-resetting recording state (capture-failure escape hatch)");
    (*s)->cleanup_recording_state(true);
    // The cleanup's outcome is not reported: the page gets null whenever the service exists.
    return json(nullptr);
  });
}

}  // namespace pexalo
