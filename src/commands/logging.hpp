#pragma once
// Commands of error reporting and page-log forwarding: log_from_webview, set_user_context,
// init_sentry_with_dsn. All three are synchronous.

#include <expected>
#include <string>

#include "ipc/dispatcher.hpp"

namespace pexalo {

std::expected<void, std::string> register_logging_commands(Dispatcher& dispatcher);

}  // namespace pexalo
