/*
 * Runs a screenshot job for the page and turns its nested result into one command answer. Both
 * handlers share that conversion, and both are wrapped in the caller check when they are
 * registered.
 */
#include "commands/screenshots.hpp"

#include "commands/caller_gate.hpp"
#include "ipc/dispatcher.hpp"
#include "services/screenshots/capture_jobs.hpp"

namespace pexalo {

namespace {

using json = nlohmann::json;

// Unwraps from the outside in: the job's own failure, then the capture's error, then the path,
// whose absence is a success answered with null.
CommandResult answer(const CaptureJobEnd& end) {
  if (!end) return std::unexpected(end.error());
  const CaptureResult& result = *end;
  if (!result) return std::unexpected(result.error());
  return *result ? json(**result) : json(nullptr);
}

CommandResult start_screenshot_capture(CommandCall& c) { return answer(run_interactive_capture_job(c.app)); }

CommandResult capture_context_screenshot(CommandCall& c) {
  auto pid = c.args.get_optional<uint32_t>("pid");
  if (!pid) return std::unexpected(pid.error());
  return answer(run_silent_capture_job(c.app, *pid));
}

}  // namespace

std::expected<void, std::string> register_screenshot_commands(Dispatcher& d) {
  const std::pair<const char*, CommandHandler> commands[] = {
      {"capture_context_screenshot", capture_context_screenshot},
      {"start_screenshot_capture", start_screenshot_capture},
  };
  for (const auto& [name, handler] : commands) {
    // The gate is applied in the loop, so a command added to the table gets it too.
    if (auto r = d.add(name, desktop_reader_only(handler)); !r) return r;
  }
  return {};
}

}  // namespace pexalo
