#pragma once
// The commands that steer a running recording: pause_recording, resume_recording and
// switch_recording_devices (argument `args`: a DeviceSwitchArgs). Each answers null, or rejects
// with the display text of the service's AppError.

#include <expected>
#include <string>

#include "ipc/dispatcher.hpp"

namespace pexalo {

std::expected<void, std::string> register_recording_control_commands(Dispatcher& dispatcher);

}  // namespace pexalo
