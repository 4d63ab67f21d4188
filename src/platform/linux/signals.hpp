#pragma once
// SIGTERM and SIGHUP (log-out, shutdown, a closed session) delivered on the GTK main loop as a
// system quit. Call on the main thread once the loop's context exists; the sources live for the
// rest of the process.

#include <functional>
#include <string_view>

namespace pexalo::linux_platform {

using SystemQuitHandler = std::function<void(std::string_view reason)>;

// `on_quit` receives "SIGTERM" or "SIGHUP" on the main thread.
void install_quit_signals(SystemQuitHandler on_quit);

}  // namespace pexalo::linux_platform
