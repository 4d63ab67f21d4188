#pragma once
// Window and overlay commands: show_main_window, hide_main_window, is_window_visible,
// update_overlay_visibility, set_overlay_to_default_position, show_overlay_window,
// hide_overlay_window, is_overlay_window_visible, get_monitor_info, is_main_window_focused.

#include "ipc/dispatcher.hpp"

namespace pexalo {

std::expected<void, std::string> register_window_commands(Dispatcher& dispatcher);

}  // namespace pexalo
