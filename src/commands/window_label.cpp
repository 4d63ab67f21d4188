/*
 * Registers one command that answers with the window label carried by the call itself, without
 * consulting the App.
 */
#include "commands/window_label.hpp"

#include "ipc/dispatcher.hpp"

namespace pexalo {

std::expected<void, std::string> register_window_label_command(Dispatcher& dispatcher) {
  return dispatcher.add("get_current_window_label",
                        [](CommandCall& call) -> CommandResult { return nlohmann::json(call.window_label); });
}

}  // namespace pexalo
