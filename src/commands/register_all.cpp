#include "commands/register_all.hpp"

namespace pexalo {

std::expected<void, std::string> register_all_commands(Dispatcher& dispatcher) {
  (void)dispatcher;
  // Each command group adds its registration here, in the order of the command table.
  return {};
}

}  // namespace pexalo
