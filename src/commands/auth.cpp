/*
 * Implements the commands for signing in and out, opening addresses in the browser and enabling
 * launch at login. Each handler that needs the sign-in service looks it up in the app container on
 * every call. Without the service, plain queries answer false or null, while requests that depend
 * on it reject with one common text. Login and logout reports also switch the shared
 * `authenticated` flag and refresh the tray menu, and their side steps log failures instead of
 * rejecting.
 */
#include "commands/auth.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "app/api_config.hpp"
#include "app/settings_store.hpp"
#include "base/http_client.hpp"
#include "base/log.hpp"
#include "base/text_bounds.hpp"
#include "commands/caller_gate.hpp"
#include "commands/mic_monitoring.hpp"
#include "platform/url_opener.hpp"
#include "services/signin/auth_service.hpp"
#include "services/signin/desktop_login.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::commands::auth";
constexpr std::string_view kAskPanelLabel = "ask-pexalo-panel";
constexpr std::string_view kMainWindowLabel = "main";
constexpr std::string_view kAuthStateChanged = "auth-state-changed";

using json = nlohmann::json;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Comparing sizes first matters: this form of std::equal reads as many characters from `b` as
  // `a` has. The casts are needed because std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Covers the ASCII controls and DEL; bytes from 0x80 up, such as those of UTF-8 text, do not
// count.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Counts characters before escaping, so a logged address full of control characters can come out
// longer.
constexpr size_t kMaxLoggedUrlChars = 2000;

// The address as it may be logged: without query and fragment, control characters escaped, cut.
std::string loggable_url(std::string_view url) { return bounded_text(url_without_query(url), kMaxLoggedUrlChars); }

// Null when there is no container or it holds no service, so callers must test the result. The
// shared_ptr copy keeps the service alive for the whole command.
std::shared_ptr<AuthService> auth_service(CommandCall& c) {
  return c.app.container ? c.app.container->auth_service : nullptr;
}

const std::string& no_service_text() {
  // Built once from an AppError, so the text has the same form as the errors the service itself
  // returns through display().
  static const std::string text = AppError::internal("the sign-in service is not available").display();
  return text;
}

CommandResult request_desktop_auth(CommandCall& c) {
  auto auth = auth_service(c);
  if (!auth) return std::unexpected(no_service_text());
  auto request = auth->request_desktop_auth();
  if (!request) return std::unexpected(request.error().display());
  return to_json(*request);
}

CommandResult check_auth_status(CommandCall& c) {
  auto auth = auth_service(c);
  if (!auth) return std::unexpected(no_service_text());
  auto status = auth->check_auth_status();
  if (!status) return std::unexpected(status.error().display());
  return to_json(*status);
}

// The account pages draw only in the main window: no other window may change who is signed in.
CommandResult sign_in_with_token(CommandCall& c) {
  // Checked before the token is read, so a refused window gets the same answer whatever arguments
  // it sent. The label is bounded because it goes into a log line.
  if (c.window_label != kMainWindowLabel) {
    log_warn(kTarget, "sign_in_with_token refused for window {}", bounded_text(c.window_label, 64));
    return std::unexpected(std::string(kRefusedWindow));
  }
  auto token = c.args.get<std::string>("token");
  if (!token) return std::unexpected(token.error());
  auto auth = auth_service(c);
  if (!auth) return std::unexpected(no_service_text());
  if (auto signed_in = auth->sign_in_with_user_token(*token); !signed_in) {
    return std::unexpected(signed_in.error().display());
  }
  return json(nullptr);
}

CommandResult open_browser(CommandCall& c) {
  auto url = c.args.get<std::string>("url");
  if (!url) return std::unexpected(url.error());
  // Logged before the checks below, so refused addresses leave a trace too, without their query.
  log_info(kTarget, "Opening browser with URL: {}", loggable_url(*url));
  // The scheme is checked before the launcher is looked at, so a disallowed address gets the same
  // error whether or not a launcher exists.
  if (!is_openable_url(*url)) {
    return std::unexpected(std::string("Failed to open browser: only http, https and mailto addresses can be opened"));
  }
  if (!c.app.url_opener) return std::unexpected(std::string("Failed to open browser: no browser launcher is available"));
  if (auto opened = c.app.url_opener->open(*url); !opened) {
    return std::unexpected(fmt::format("Failed to open browser: {}", opened.error()));
  }
  return json(nullptr);
}

CommandResult get_web_app_base_url(CommandCall&) { return json(get_web_app_url()); }

CommandResult is_authenticated(CommandCall& c) {
  auto auth = auth_service(c);
  // Without a service the answer is false, not an error, so a page can ask at any time.
  return json(auth && auth->is_authenticated());
}

CommandResult get_stored_auth(CommandCall& c) {
  auto auth = auth_service(c);
  if (!auth) return json(nullptr);
  auto pair = auth->get_stored_auth();
  // Null covers both a missing service and a missing record; otherwise the pair becomes an array
  // of two elements in the same order.
  if (!pair) return json(nullptr);
  return json::array({pair->first, pair->second});
}

CommandResult has_autostart_been_enabled_for_user(CommandCall& c) {
  auto auth = auth_service(c);
  return json(auth && auth->has_autostart_been_enabled_for_user());
}

// `after` names the step in the failure line: "clearing auth", "login", "logout".
void refresh_tray(CommandCall& c, std::string_view after) {
  // Without hooks there is no menu to refresh. A failure is logged and goes no further, so a stale
  // tray menu never fails the command that changed the sign-in state.
  if (!c.app.hooks) return;
  if (auto r = c.app.hooks->update_system_tray_menu_on_auth_change(); !r) {
    log_error(kTarget, "Failed to update system tray menu after {}: {}", after, r.error());
  }
}

CommandResult clear_auth(CommandCall& c) {
  log_info(kTarget, "Clearing authentication data...");
  auto auth = auth_service(c);
  std::expected<void, AppError> cleared =
      auth ? auth->clear_auth_data()
           : std::expected<void, AppError>(std::unexpected(AppError::internal("the sign-in service is not available")));
  // Runs even when clearing failed; the outcome was kept in `cleared` and decides the answer only
  // afterwards.
  refresh_tray(c, "clearing auth");
  if (!cleared) return std::unexpected(cleared.error().display());
  return json(nullptr);
}

// Answers null whatever happens: the failures of its steps are only logged, so a page that has
// finished signing in is not held up by autostart or the tray.
CommandResult handle_login_completion(CommandCall& c) {
  log_info(kTarget, "Handling login completion - deferring mic monitoring until permissions granted");
  auto auth = auth_service(c);
  // Only a signed-in record turns the flag on: a page cannot unlock what needs a signed-in user
  // by reporting a completion that did not happen.
  if (auth && auth->is_authenticated()) {
    if (c.app.container) c.app.container->state->authenticated->store(true);
  } else {
    log_warn(kTarget, "Login completion reported without a signed-in record - not marking signed in");
  }
  // The mark belongs to the user, so launch at login is turned on once for each. A user who later
  // switches it off is not overruled at the next login.
  if (auth && auth->has_autostart_been_enabled_for_user()) {
    log_info(kTarget, "Autostart already enabled for this user - skipping");
  } else {
    log_info(kTarget, "First successful login detected - enabling autostart");
    std::expected<void, std::string> enabled =
        c.app.autostart ? c.app.autostart->enable()
                        : std::expected<void, std::string>(std::unexpected(std::string("launch at login is not available")));
    // Preference and mark are written only after enabling worked. If it fails, the user stays
    // unmarked and the next login completion tries again; a failed mark has the same effect.
    if (!enabled) {
      log_error(kTarget, "Failed to enable autostart on first login: {}", enabled.error());
    } else {
      log_info(kTarget, "Autostart enabled successfully on first login");
      save_autostart_preference(c.app, true);
      auto marked = auth ? auth->mark_autostart_enabled_for_user()
                         : std::expected<void, AppError>(
                               std::unexpected(AppError::internal("the sign-in service is not available")));
      if (!marked) log_error(kTarget, "Failed to mark autostart as enabled: {}", marked.error().display());
    }
  }
  refresh_tray(c, "login");
  log_info(kTarget, "Login completion handled - mic monitoring will start after permission check");
  return json(nullptr);
}

CommandResult handle_logout(CommandCall& c) {
  log_info(kTarget, "Handling logout - stopping mic monitoring service (preserving user preference)");
  // Cleared before the other steps, so code that reads the flag while they run already sees the
  // user as signed out.
  if (c.app.container) c.app.container->state->authenticated->store(false);
  if (c.app.hooks) {
    // A failure to hide the panel is logged and the logout goes on, so monitoring is still stopped
    // below.
    if (auto hidden = c.app.hooks->hide_ask_panel(); !hidden) {
      log_error(kTarget, "Failed to hide Ask Pexalo panel on logout: {}", hidden.error());
    }
  }
  // Depends on the panel window existing, not on the hide above having worked, so a panel that
  // could not be hidden still hears of the change.
  if (c.app.shell && c.app.shell->has_window(kAskPanelLabel)) {
    if (auto sent = c.app.shell->emit_all(kAuthStateChanged, json(nullptr)); !sent) {
      log_error(kTarget, "Failed to emit auth-state-changed to panel on logout: {}", sent.error());
    }
  }
  // The one step whose failure rejects the command. Its result is held back until the tray has
  // been refreshed, so the menu is updated either way.
  auto stopped = stop_mic_monitoring_service(c.app);
  refresh_tray(c, "logout");
  if (!stopped) return std::unexpected(stopped.error());
  return json(nullptr);
}

}  // namespace

// Accepts an address by the text before its first colon, in any letter case: "HTTPS:" passes,
// while "file:" and a name with a space in front, " http:", do not. Text without a colon is
// refused. The rest of the address is checked only for control characters.
bool is_openable_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const auto scheme = url.substr(0, colon);
  if (!equals_ignoring_case(scheme, "http") && !equals_ignoring_case(scheme, "https") &&
      !equals_ignoring_case(scheme, "mailto")) {
    return false;
  }
  // Looks at the whole address, so a line break after a valid scheme is refused as well.
  return std::none_of(url.begin(), url.end(), [](char ch) { return is_control(static_cast<unsigned char>(ch)); });
}

std::expected<void, std::string> register_auth_commands(Dispatcher& d) {
  const std::pair<const char*, CommandHandler> commands[] = {
      {"is_authenticated", is_authenticated},
      {"clear_auth", clear_auth},
      {"get_stored_auth", get_stored_auth},
      {"check_auth_status", check_auth_status},
      {"open_browser", open_browser},
      {"get_web_app_base_url", get_web_app_base_url},
      {"request_desktop_auth", request_desktop_auth},
      {"sign_in_with_token", sign_in_with_token},
      {"has_autostart_been_enabled_for_user", has_autostart_been_enabled_for_user},
      {"handle_logout", handle_logout},
      {"handle_login_completion", handle_login_completion},
  };
  for (const auto& [name, handler] : commands) {
    // The first refused name ends the registration with its error; names earlier in the table have
    // already been added by then.
    if (auto r = d.add(name, handler); !r) return r;
  }
  return {};
}

}  // namespace pexalo
