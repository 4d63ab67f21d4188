#pragma once
// The screenshot commands, both asynchronous (an executor task, which blocks while the user
// selects) and answered only for the callers check_desktop_reader lets through:
// - start_screenshot_capture: the interactive capture;
// - capture_context_screenshot: the silent capture of the application with process id "pid"
//   (an unsigned 32-bit number; absent or null: the whole screen).
// The answer is the new file's path, or null when no file was written; the capture's error text
// is the rejection unchanged, and a capture that threw rejects with "Blocking task panicked: {}".
// Neither touches the pending-screenshot slot or emits an event.

#include <expected>
#include <string>

namespace pexalo {

class Dispatcher;

std::expected<void, std::string> register_screenshot_commands(Dispatcher& dispatcher);

}  // namespace pexalo
