/*
 * Answers page commands by running one operation each on the app's ContextCaptureService, behind
 * the caller check that registration puts around the handlers. Two runners carry the difference
 * between the commands: run_rejecting turns a missing service or an exception into a rejection,
 * while run_or answers a fixed fallback value. The handlers read their arguments, pick a runner
 * and turn the result into JSON.
 */
#include "commands/context_capture.hpp"

#include <fmt/format.h>

#include <exception>

#include "commands/caller_gate.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/context_capture.hpp"

namespace pexalo {

namespace {

using json = nlohmann::json;

const std::string kNotAvailable = "Context capture is not available";

std::string panicked(const std::exception& e) { return fmt::format("Blocking task panicked: {}", e.what()); }
// For a thrown value that is not a std::exception and so has no what() to quote.
std::string panicked() { return "Blocking task panicked: unknown exception"; }

// Runs `op` on the service; an exception becomes the "panicked" rejection.
template <class Op>
CommandResult run_rejecting(CommandCall& c, Op op) {
  ContextCaptureService* service = c.app.context_capture;
  if (!service) return std::unexpected(kNotAvailable);
  try {
    return op(*service);
  } catch (const std::exception& e) {
    return std::unexpected(panicked(e));
  } catch (...) {
    return std::unexpected(panicked());
  }
}

// Runs `op` on the service; an exception (or no service) answers `fallback`.
template <class Op>
CommandResult run_or(CommandCall& c, json fallback, Op op) {
  ContextCaptureService* service = c.app.context_capture;
  if (!service) return fallback;
  try {
    // An error that op returns is passed on as a rejection; only a throw leads to the fallback.
    return op(*service);
  } catch (...) {
    return fallback;
  }
}

CommandResult get_focused_app(CommandCall& c) {
  return run_rejecting(c, [](ContextCaptureService& s) -> CommandResult {
    auto app = s.get_focused_app();
    if (!app) return std::unexpected(app.error());
    return *app ? json(**app) : json(nullptr);
  });
}

CommandResult get_running_apps(CommandCall& c) {
  return run_rejecting(c, [](ContextCaptureService& s) -> CommandResult {
    auto apps = s.get_running_apps();
    if (!apps) return std::unexpected(apps.error());
    return json(*apps);
  });
}

CommandResult get_app_icon(CommandCall& c) {
  auto pid = c.args.get<uint32_t>("pid");
  // A bad pid is rejected before run_or is reached, so even this lenient command does not answer
  // null for it.
  if (!pid) return std::unexpected(pid.error());
  return run_or(c, json(nullptr), [&](ContextCaptureService& s) -> CommandResult {
    auto icon = s.get_app_icon(*pid);
    return icon ? json(*icon) : json(nullptr);
  });
}

CommandResult capture_app_context_by_pid(CommandCall& c) {
  auto pid = c.args.get<uint32_t>("pid");
  if (!pid) return std::unexpected(pid.error());
  // The lambda may hold pid by reference because the runner calls it before returning.
  return run_rejecting(c, [&](ContextCaptureService& s) -> CommandResult {
    auto text = s.capture_app_context_by_pid(*pid);
    if (!text) return std::unexpected(text.error());
    return *text ? json(**text) : json(nullptr);
  });
}

CommandResult check_accessibility_permission(CommandCall& c) {
  return run_or(c, json(false), [](ContextCaptureService& s) -> CommandResult {
    return json(s.check_accessibility_permission());
  });
}

CommandResult open_accessibility_settings(CommandCall& c) {
  return run_or(c, json(nullptr), [](ContextCaptureService& s) -> CommandResult {
    // Null is also the answer after a throw or without a service, so the page cannot tell from it
    // whether the settings opened.
    s.open_accessibility_settings();
    return json(nullptr);
  });
}

}  // namespace

std::expected<void, std::string> register_context_capture_commands(Dispatcher& d) {
  const std::pair<const char*, CommandHandler> commands[] = {
      {"open_accessibility_settings", open_accessibility_settings},
      {"check_accessibility_permission", check_accessibility_permission},
      {"capture_app_context_by_pid", capture_app_context_by_pid},
      {"get_app_icon", get_app_icon},
      {"get_running_apps", get_running_apps},
      {"get_focused_app", get_focused_app},
  };
  for (const auto& [name, handler] : commands) {
    // Wrapping inside the loop means that no entry of the table can be added without the caller
    // check. The first failed add ends registration.
    if (auto r = d.add(name, desktop_reader_only(handler)); !r) return r;
  }
  return {};
}

}  // namespace pexalo
