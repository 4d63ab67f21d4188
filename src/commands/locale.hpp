#pragma once
// Locale commands: the effective, user and system language, and the user's choice.

#include <expected>
#include <string>

#include "ipc/dispatcher.hpp"

namespace pexalo {

std::expected<void, std::string> register_locale_commands(Dispatcher& dispatcher);

}  // namespace pexalo
