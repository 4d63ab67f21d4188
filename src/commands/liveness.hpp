#pragma once
// The page liveness commands: the probe answer and the refused death simulation.

#include <expected>
#include <string>

#include "ipc/dispatcher.hpp"

namespace pexalo {

std::expected<void, std::string> register_liveness_commands(Dispatcher& dispatcher);

}  // namespace pexalo
