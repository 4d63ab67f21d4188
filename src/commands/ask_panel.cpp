/*
 * Binds the ask panel's command names to handlers that call the panel service and the
 * pending-screenshot slot. Handlers unpack their arguments, call one operation and turn its result
 * into JSON or an error text. Operations with nothing to report share one conversion, so they all
 * answer null on success.
 */
#include "commands/ask_panel.hpp"

#include "services/ask_panel/ask_panel_service.hpp"
#include "services/ask_panel/pending_screenshot.hpp"

namespace pexalo {

namespace {

using json = nlohmann::json;

// Turns a result without a value into a command answer: null on success, the operation's own error
// otherwise.
CommandResult unit(const AskPanelResult& r) {
  if (!r) return std::unexpected(r.error());
  return json(nullptr);
}

CommandResult set_expanded(CommandCall& c) {
  auto expanded = c.args.get<bool>("expanded");
  // A bad or absent argument rejects the command before the panel is touched.
  if (!expanded) return std::unexpected(expanded.error());
  return unit(set_ask_pexalo_panel_expanded(c.app, *expanded));
}

CommandResult is_visible(CommandCall& c) {
  auto visible = ask_panel_service()->is_panel_visible(c.app);
  if (!visible) return std::unexpected(visible.error());
  return json(*visible);
}

CommandResult take_pending_screenshot(CommandCall&) {
  auto path = get_pending_screenshot();
  // An empty slot is a normal answer, null, and not an error.
  return path ? json(*path) : json(nullptr);
}

}  // namespace

std::expected<void, std::string> register_ask_panel_commands(Dispatcher& dispatcher) {
  const std::pair<std::string_view, CommandHandler> commands[] = {
      {"close_ask_pexalo_panel", [](CommandCall& c) { return unit(close_ask_pexalo_panel(c.app)); }},
      {"ask_pexalo_panel_react_ready", [](CommandCall&) { return unit(ask_panel_service()->panel_react_ready()); }},
      {"set_ask_pexalo_panel_expanded", set_expanded},
      {"is_ask_pexalo_panel_visible", is_visible},
      {"toggle_ask_pexalo_panel", [](CommandCall& c) { return unit(toggle_ask_pexalo_panel(c.app)); }},
      {"hide_ask_pexalo_panel", [](CommandCall& c) { return unit(ask_panel_service()->hide_panel(c.app)); }},
      {"show_ask_pexalo_panel", [](CommandCall& c) { return unit(show_ask_pexalo_panel(c.app)); }},
      {"init_ask_pexalo_panel", [](CommandCall& c) { return unit(ask_panel_service()->init_panel(c.app)); }},
      {"clear_pending_screenshot",
       [](CommandCall&) -> CommandResult {
         clear_pending_screenshot();
         return json(nullptr);
       }},
      {"get_pending_screenshot", take_pending_screenshot},
  };
  for (const auto& [name, handler] : commands) {
    // Stops at the first name the dispatcher refuses and returns its error; the entries before it
    // are not withdrawn here.
    if (auto r = dispatcher.add(name, handler); !r) return r;
  }
  return {};
}

}  // namespace pexalo
