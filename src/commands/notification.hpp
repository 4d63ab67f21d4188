#pragma once
// Notification-panel commands: init_notification_panel, close_notification_panel,
// notification_react_ready, test_notification_native, show_notification_native,
// show_meeting_end_notification_native (synchronous, each one operation of the process-wide panel
// service, rejecting with its error text) and handle_start_recording_from_notification
// (asynchronous: starts a recording, then prepares the desktop for it).

#include <expected>
#include <string>

#include "ipc/dispatcher.hpp"

namespace pexalo {

struct App;

std::expected<void, std::string> register_notification_commands(Dispatcher& dispatcher);

}  // namespace pexalo
