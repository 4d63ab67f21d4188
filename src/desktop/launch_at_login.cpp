/*
 * Compares the stored autostart wish with the system's login entry once, and enables the entry
 * when the two disagree in the one direction that matters here.
 */
#include "desktop/launch_at_login.hpp"

#include "app/app.hpp"
#include "app/settings_store.hpp"
#include "base/log.hpp"

namespace pexalo {
namespace {
constexpr std::string_view kTarget = "pexalo::desktop::launch_at_login";
}

std::optional<bool> get_autostart_preference(App& app) { return get_autostart_enabled(app); }

void verify_autostart_on_startup(App& app) {
  const std::optional<bool> wish = get_autostart_preference(app);
  // Stays false without an autostart service or when its state cannot be read, so both cases look
  // like a missing entry.
  bool entry = false;
  if (app.autostart) {
    if (auto r = app.autostart->is_enabled()) entry = *r;
  }
  log_info(kTarget, "Autostart verification — preference: {}, OS enabled: {}",
           wish ? (*wish ? "Some(true)" : "Some(false)") : "None", entry);
  // Comparing with an optional holding true makes an absent wish end here just as a false one
  // does.
  if (wish != std::optional<bool>(true) || entry) return;
  log_info(kTarget, "Autostart preference is enabled but OS entry is missing — re-enabling");
  // A missing service becomes an error of the same type as a failed enable, so one branch logs
  // both.
  auto r = app.autostart ? app.autostart->enable()
                         : std::expected<void, std::string>(std::unexpected(std::string("launch at login is not available")));
  if (r) {
    log_info(kTarget, "Autostart re-enabled successfully after verification");
  } else {
    log_error(kTarget, "Failed to re-enable autostart: {}", r.error());
  }
}

}  // namespace pexalo
