#pragma once
// Sign-in commands: the desktop login flow (request_desktop_auth, check_auth_status,
// open_browser, get_web_app_base_url) and the sign-in state (is_authenticated, get_stored_auth,
// has_autostart_been_enabled_for_user, clear_auth, handle_login_completion, handle_logout), and
// sign_in_with_token (argument `token`), which stores a user token that the account pages got from the
// service once the service has confirmed it (AuthService::sign_in_with_user_token); only the main
// window may call it.
//
// open_browser opens only http, https and mailto addresses, whole, through the application's
// UrlOpener (never a shell); its log line carries the address without query and fragment.

#include <expected>
#include <string>
#include <string_view>

#include "ipc/dispatcher.hpp"

namespace pexalo {

// True for an address open_browser may open: the scheme http, https or mailto (any letter case)
// followed by ":", and no control character anywhere.
bool is_openable_url(std::string_view url);

std::expected<void, std::string> register_auth_commands(Dispatcher& dispatcher);

}  // namespace pexalo
