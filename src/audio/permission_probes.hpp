#pragma once
// Microphone and screen-recording permission checks. The microphone status and access request
// come from the system's PermissionProvider; the probes use the audio layer itself: a short
// throw-away stream on the default microphone, and a stream built (never started) on the default
// system-audio source, whose successful build counts as permission.

#include <expected>
#include <string>
#include <string_view>

#include "audio/device.hpp"
#include "base/clock.hpp"
#include "platform/audio_backend.hpp"
#include "platform/permissions.hpp"

namespace pexalo {

enum class MicPermissionStatus { NotDetermined, Denied, Authorized };

// "NotDetermined", "Denied", "Authorized".
std::string_view to_string(MicPermissionStatus status);

// Restricted and denied both read as Denied.
MicPermissionStatus map_mic_authorization(MicAuthorization raw);

MicPermissionStatus native_microphone_permission_status(PermissionProvider& provider);

// Waits, without a time limit, until the system answers; fails when it gives up without an answer.
std::expected<bool, std::string> request_native_microphone_access(PermissionProvider& provider);

// Uses the default microphone for 100 ms (slept on `clock`) so that the system asks for access.
std::expected<void, std::string> trigger_audio_permission(AudioBackend& backend, Clock& clock);

// trigger_audio_permission with its failure logged and wrapped.
std::expected<void, std::string> trigger_permission_request(AudioBackend& backend, Clock& clock);

// The default system-audio source; "Cannot get output device" when there is none.
std::expected<AudioDevice, std::string> get_output_device(AudioBackend& backend);

// True when a capture stream can be built on the device. Never fails.
bool test_output_device_permission(AudioBackend& backend, const AudioDevice& device);

}  // namespace pexalo
