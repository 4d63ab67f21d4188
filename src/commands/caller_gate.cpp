/*
 * Puts a check in front of command handlers: the wrapper tests the caller on each call and passes
 * the call on only when the test succeeds, so a refused call never reaches the wrapped handler.
 */
#include "commands/caller_gate.hpp"

#include "base/log.hpp"

namespace pexalo {

std::expected<void, std::string> check_desktop_reader(const CommandCall& call) {
  const bool window_ok = call.window_label == "main" || call.window_label == "ask-pexalo-panel";
  // A missing container counts as signed out. The flag is read anew at each call.
  const bool signed_in = call.app.container && call.app.container->state->authenticated->load();
  if (window_ok && signed_in) return {};
  const std::string_view text = window_ok ? kRefusedSignedOut : kRefusedWindow;
  log_warn("pexalo::commands::gate", "Refused {} from window {}: {}", call.args.command(), call.window_label, text);
  return std::unexpected(std::string(text));
}

CommandHandler desktop_reader_only(CommandHandler handler) {
  return [handler = std::move(handler)](CommandCall& call) -> CommandResult {
    if (auto allowed = check_desktop_reader(call); !allowed) return std::unexpected(allowed.error());
    return handler(call);
  };
}

}  // namespace pexalo
