#pragma once
// The recording commands that start, finalize, discard and force-reset a recording:
// start_recording, stop_recording, discard_recording and reset_recording_state. Each awaits the
// recording service's operation of the same name and rejects with its error's display text; a
// successful stop or discard also tells the running meeting monitor that the recording of the
// current meeting is over.

#include <expected>
#include <string>

#include "ipc/dispatcher.hpp"

namespace pexalo {

std::expected<void, std::string> register_recording_commands(Dispatcher& dispatcher);

}  // namespace pexalo
