#pragma once
// The context-capture commands: get_focused_app, get_running_apps, get_app_icon,
// capture_app_context_by_pid, check_accessibility_permission, open_accessibility_settings.
// Each is asynchronous (an executor task, which may block on the desktop), answers only the
// callers check_desktop_reader lets through, and runs one operation of the app's
// ContextCaptureService:
// - The operation's value is the answer (AppInfo objects, texts, a boolean, or null); its error
//   text is the rejection, unchanged.
// - An operation that throws: get_focused_app, get_running_apps and capture_app_context_by_pid
//   reject with "Blocking task panicked: {what}"; get_app_icon answers null,
//   check_accessibility_permission false and open_accessibility_settings null.
// - "pid" must be a number that fits an unsigned 32-bit integer; anything else is rejected with
//   the argument error before the operation runs.
// - Without a service: "Context capture is not available".

#include <expected>
#include <string>

namespace pexalo {

class Dispatcher;

std::expected<void, std::string> register_context_capture_commands(Dispatcher& dispatcher);

}  // namespace pexalo
