#pragma once
// Settings commands: colour theme, API environment, overlay setting, the ask panel's feature-flag
// restriction, and launch at login.

#include <expected>
#include <string>

#include "ipc/dispatcher.hpp"

namespace pexalo {

std::expected<void, std::string> register_settings_commands(Dispatcher& dispatcher);

}  // namespace pexalo
