/*
 * Reads and changes the user's settings on behalf of the page. Arguments are checked first, then
 * the value goes to the settings store or the login service, and only then do the running parts of
 * the application follow. How a failed save is treated differs: the theme and overlay commands log
 * it and go on, while the API address command rejects.
 */
#include "commands/settings.hpp"

#include <fmt/format.h>

#include "app/api_config.hpp"
#include "app/settings_store.hpp"
#include "base/log.hpp"
#include "base/text_bounds.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::commands::settings";

using json = nlohmann::json;

// Only a missing or mistyped argument rejects. A store that cannot be opened or saved leaves a
// warning in the log and the page still gets null, so that answer is no proof that the theme was
// kept. The text is shortened for the log alone; the store gets it whole.
CommandResult set_color_theme(CommandCall& c) {
  auto theme = c.args.get<std::string>("theme");
  if (!theme) return std::unexpected(theme.error());
  log_info(kTarget, "Setting color theme: {}", bounded_text(*theme));
  auto store = open_settings_store(c.app);
  if (!store) {
    log_warn(kTarget, "Color theme not stored: {}", store.error());
  } else if (auto r = (*store)->set_and_save(settings_key::kColorTheme, *theme); !r) {
    log_warn(kTarget, "Color theme not saved: {}", r.error());
  }
  return json(nullptr);
}

CommandResult get_color_theme_command(CommandCall& c) { return json(get_color_theme(c.app)); }

CommandResult get_available_api_urls(CommandCall&) {
  json out = json::array();
  // Each pair becomes a two-element array, not an object key, which keeps the order of the list;
  // object keys would be sorted.
  for (const auto& [label, url] : available_api_urls()) out.push_back(json::array({label, url}));
  return out;
}

// The order matters: the address is checked against the known list, then saved, then put to use.
// An unknown address or a failed save returns before the last step, so the running application
// keeps its former addresses.
std::expected<void, AppError> switch_api_url(App& app, const std::string& url) {
  if (!is_known_api_url(url)) {
    return std::unexpected(AppError::configuration("API URL is not one of the known addresses"));
  }
  auto store = open_settings_store(app);
  if (!store) return std::unexpected(AppError::store(fmt::format("Failed to save API URL: {}", store.error())));
  if (auto r = (*store)->set_and_save(settings_key::kApiBaseUrl, url); !r) {
    return std::unexpected(AppError::store(fmt::format("Failed to save API URL: {}", r.error())));
  }
  // The web address is derived from the API address, so the two are changed together to stay on
  // the same environment.
  set_api_base_url(url);
  set_web_app_url(web_app_url_for_api(url));
  return {};
}

CommandResult set_api_url(CommandCall& c) {
  auto url = c.args.get<std::string>("url");
  if (!url) return std::unexpected(url.error());
  return to_command_result(switch_api_url(c.app, *url));
}

CommandResult get_current_api_url(CommandCall&) { return json(get_api_base_url()); }

CommandResult set_ask_pexalo_panel_restriction(CommandCall& c) {
  auto restricted = c.args.get<bool>("restricted");
  if (!restricted) return std::unexpected(restricted.error());
  log_info(kTarget, "Setting Ask Pexalo panel restriction (feature flag): {}", *restricted);
  // The flag is set before the panel is hidden, so the restriction already holds while the hide
  // runs and remains if the hide fails.
  if (c.app.container) c.app.container->state->ask_panel_restricted->store(*restricted);
  // Only switching the restriction on touches the panel; lifting it does not bring the panel back.
  // A failed hide is logged and the command still succeeds.
  if (*restricted && c.app.hooks) {
    if (auto hidden = c.app.hooks->hide_ask_panel(); !hidden) {
      log_error(kTarget, "Failed to hide Ask Pexalo panel on feature flag restriction: {}", hidden.error());
    }
  }
  return json(nullptr);
}

CommandResult set_overlay_enabled(CommandCall& c) {
  auto enabled = c.args.get<bool>("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  log_info(kTarget, "Setting overlay enabled: {}", *enabled);
  auto store = open_settings_store(c.app);
  if (!store) {
    log_warn(kTarget, "Overlay setting not stored: {}", store.error());
  } else if (auto r = (*store)->set_and_save(settings_key::kOverlayEnabled, *enabled); !r) {
    log_warn(kTarget, "Overlay setting not saved: {}", r.error());
  }
  // The setting stays stored whatever the refresh answers; its failure is the command's.
  if (c.app.hooks) {
    // Runs after the save attempt, so that a refresh that reads the setting finds the new value.
    if (auto r = c.app.hooks->update_overlay_visibility(); !r) return std::unexpected(r.error());
  }
  return json(nullptr);
}

CommandResult get_overlay_enabled_command(CommandCall& c) { return json(get_overlay_enabled(c.app)); }

constexpr std::string_view kNoAutostart = "launch at login is not available";

CommandResult is_auto_start_enabled(CommandCall& c) {
  // Without a login service the answer is an error rather than false, so the page can tell "off"
  // from "cannot be known".
  auto r = c.app.autostart ? c.app.autostart->is_enabled()
                           : std::expected<bool, std::string>(std::unexpected(std::string(kNoAutostart)));
  if (!r) {
    auto text = fmt::format("Failed to check auto start status: {}", r.error());
    log_error(kTarget, "{}", text);
    return std::unexpected(text);
  }
  log_info(kTarget, "Auto start status: {}", *r);
  return json(*r);
}

CommandResult change_auto_start(CommandCall& c, bool enable) {
  log_info(kTarget, "{}", enable ? "Enabling auto start" : "Disabling auto start");
  // Starts out as the "not available" error, so a missing login service takes the same path as a
  // failing one: enabling then rejects with "Failed to enable auto start: launch at login is not
  // available".
  std::expected<void, std::string> r = std::unexpected(std::string(kNoAutostart));
  if (c.app.autostart) r = enable ? c.app.autostart->enable() : c.app.autostart->disable();
  if (!r) {
    auto text = fmt::format("Failed to {} auto start: {}", enable ? "enable" : "disable", r.error());
    log_error(kTarget, "{}", text);
    return std::unexpected(text);
  }
  log_info(kTarget, "Auto start {} successfully", enable ? "enabled" : "disabled");
  // The preference is written only after the system accepted the change; on a failure the function
  // has already returned and the stored preference stays as it was.
  save_autostart_preference(c.app, enable);
  return json(nullptr);
}

}  // namespace

std::expected<void, std::string> register_settings_commands(Dispatcher& d) {
  const std::pair<const char*, CommandHandler> commands[] = {
      {"set_color_theme", set_color_theme},
      {"get_color_theme", get_color_theme_command},
      {"get_available_api_urls", get_available_api_urls},
      {"set_api_url", set_api_url},
      {"get_current_api_url", get_current_api_url},
      {"set_ask_pexalo_panel_restriction", set_ask_pexalo_panel_restriction},
      {"set_overlay_enabled", set_overlay_enabled},
      {"get_overlay_enabled", get_overlay_enabled_command},
      {"is_auto_start_enabled", is_auto_start_enabled},
      {"enable_auto_start", [](CommandCall& c) { return change_auto_start(c, true); }},
      {"disable_auto_start", [](CommandCall& c) { return change_auto_start(c, false); }},
  };
  // Stops at the first name the dispatcher refuses; the entries before it stay registered.
  for (const auto& [name, handler] : commands) {
    if (auto r = d.add(name, handler); !r) return r;
  }
  return {};
}

}  // namespace pexalo
