#pragma once
// Ask panel commands, all synchronous: init_ask_pexalo_panel, show_ask_pexalo_panel,
// hide_ask_pexalo_panel, toggle_ask_pexalo_panel, close_ask_pexalo_panel,
// is_ask_pexalo_panel_visible, set_ask_pexalo_panel_expanded (argument `expanded`) and
// ask_pexalo_panel_react_ready, each one operation of services/ask_panel (show, toggle and expand
// under the ask panel rule), rejecting with its error text; and the pending-screenshot slot's
// get_pending_screenshot (the path or null, taken) and clear_pending_screenshot.

#include <expected>
#include <string>

#include "ipc/dispatcher.hpp"

namespace pexalo {

std::expected<void, std::string> register_ask_panel_commands(Dispatcher& dispatcher);

}  // namespace pexalo
