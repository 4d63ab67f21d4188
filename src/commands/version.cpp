#include "commands/version.hpp"

#include "app/restart.hpp"
#include "app/version_gate.hpp"

namespace pexalo {

namespace {

using json = nlohmann::json;

CommandResult check_min_version_command(CommandCall& c) {
  auto r = check_min_version_shared(c.app);
  if (!r) return std::unexpected(r.error());
  return json(*r);
}

// On success the shell is already ending the process; the answer may never reach the page.
CommandResult restart_after_update_command(CommandCall& c) {
  auto r = restart_after_update(c.app);
  if (!r) return std::unexpected(r.error());
  return json(nullptr);
}

}  // namespace

std::expected<void, std::string> register_version_commands(Dispatcher& dispatcher) {
  if (auto r = dispatcher.add("check_min_version", check_min_version_command); !r) return r;
  return dispatcher.add("restart_after_update", restart_after_update_command);
}

}  // namespace pexalo
