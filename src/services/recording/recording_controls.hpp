#pragma once
// Steering a running recording: pause, resume and the device switch. These only change
// RecordingState and AudioState; the processing loop follows the pause flag and carries out a
// queued switch on its next passes, and alone touches the capture streams.
//
// Locks: pause and resume check and change `is_paused` under one write lock of RecordingState.
// The switch reads `is_recording` under a read lock, resolves devices without any lock (the
// default-microphone lookup may wait on the audio layer), then writes AudioState and RecordingState
// under two separate write locks; no function here holds both locks at once.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/error.hpp"
#include "ipc/args.hpp"

namespace pexalo {

struct AppState;
class AudioBackend;

// The one pause step of the program, used by the pause_recording command and the auto-pause
// task: sets `is_paused` while a recording runs (also when it is paused already) and logs
// "Recording paused"; otherwise fails with Recording "No recording in progress" and changes nothing.
std::expected<void, AppError> pause_recording(AppState& state);

// Clears `is_paused` while a recording runs (also when it is not paused) and logs
// "Recording resumed"; otherwise fails with Recording "No recording in progress".
std::expected<void, AppError> resume_recording(AppState& state);

// The argument of switch_recording_devices, both fields in the display form of an AudioDevice.
struct DeviceSwitchArgs {
  std::optional<std::string> mic_device;     // absent: follow the system's default microphone
  std::optional<std::string> system_device;  // absent: the current system-audio source stays

  bool operator==(const DeviceSwitchArgs&) const = default;
};

// Reads a DeviceSwitchArgs from an object {"mic_device", "system_device"} (string or null each;
// missing means null; other keys ignored) or an array of exactly two such values in that order.
// Anything else gives the reader's description of what was wrong.
template <>
std::expected<DeviceSwitchArgs, std::string> decode_value<DeviceSwitchArgs>(const nlohmann::json& value);

// Queues a device switch for the processing loop. A named device is parsed from its display form
// only (not looked up); no microphone named means the system's default microphone, which is queued
// when it can be resolved. Fails with Recording "No recording in progress" when idle, and with
// AudioDevice "Invalid microphone device: {}" / "Invalid system device: {}" for a malformed name
// (the microphone is examined first); a failure changes nothing.
std::expected<void, AppError> switch_devices(AppState& state, AudioBackend* backend, const DeviceSwitchArgs& args);

}  // namespace pexalo
