#pragma once
// Commands of the minimum-version gate and the restart after an update: check_min_version,
// restart_after_update. Both run as executor tasks.

#include <expected>
#include <string>

#include "ipc/dispatcher.hpp"

namespace pexalo {

std::expected<void, std::string> register_version_commands(Dispatcher& dispatcher);

}  // namespace pexalo
