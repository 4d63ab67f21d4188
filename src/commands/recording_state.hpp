#pragma once
// The read-only recording commands: get_recording_state, is_recording, is_paused and
// get_mic_devices. They read RecordingState under its read lock and list microphones through the
// App's audio backend.

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "ipc/dispatcher.hpp"

namespace pexalo {

struct RecordingState;

// The nine-key state object, keys in byte order.
nlohmann::json recording_state_json(const RecordingState& state);

std::expected<void, std::string> register_recording_read_commands(Dispatcher& dispatcher);

}  // namespace pexalo
