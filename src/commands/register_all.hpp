#pragma once
// Registers every command group with the dispatcher. The product and the test host both call it,
// so a page sees the same commands in both.

#include <expected>
#include <string>

#include "ipc/dispatcher.hpp"

namespace pexalo {

std::expected<void, std::string> register_all_commands(Dispatcher& dispatcher);

}  // namespace pexalo
