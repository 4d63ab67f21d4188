/*
 * Supplies the desktop code with the recording flag and with fallbacks for services the start-up
 * left empty. The flag can be read in a waiting and a non-waiting way, for callers that may or may
 * not block.
 */
#include "desktop/desktop_services.hpp"

#include <cstdlib>

#include "app/app.hpp"
#include "app/liveness.hpp"
#include "app/version_gate.hpp"
#include "base/log.hpp"

namespace pexalo {

bool desktop_is_recording(App& app) {
  if (!app.container || !app.container->state) return false;
  return app.container->state->recording_state->read()->is_recording;
}

std::optional<bool> desktop_try_is_recording(App& app) {
  if (!app.container || !app.container->state) return false;
  auto guard = app.container->state->recording_state->try_read();
  // A busy lock gives nullopt, not false, so the caller can tell "unknown" from "not recording".
  if (!guard) return std::nullopt;
  return (*guard)->is_recording;
}

DesktopServices with_defaults(App& app, DesktopServices services) {
  // The defaults keep this pointer, so the App must outlive the returned services. Functions
  // already set are left alone.
  App* a = &app;
  if (!services.check_liveness) services.check_liveness = [a] { check_and_recover(*a); };
  if (!services.version_recheck) {
    services.version_recheck = [a]() -> std::expected<void, std::string> {
      auto r = check_and_restrict_if_unsupported(*a);
      if (!r) return std::unexpected(r.error());
      return {};
    };
  }
  if (!services.terminate_process) {
    // Ends at once: no destructor runs, so work still in flight (an abandoned stop) cannot hold
    // the process.
    services.terminate_process = [](int code) {
      flush_logs();
      std::_Exit(code);
    };
  }
  return services;
}

}  // namespace pexalo
