#pragma once
// Capture sources as plain records. An AudioDevice is a microphone (Input) of the default host or
// a system-audio source or output device (Output). It travels to the pages and back only in its
// display form "{name} ({type})". Nothing here keeps state: every call asks the backend afresh.

#include <fmt/format.h>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_backend.hpp"

namespace pexalo {

enum class DeviceType { Input, Output };

// "input" / "output".
std::string_view device_type_text(DeviceType type);

// Immutable by convention: shared between the audio state and the capture streams.
struct AudioDevice {
  std::string name;  // exactly as the audio layer reports it; compared byte for byte
  DeviceType device_type = DeviceType::Input;

  // "{name} ({type})".
  std::string display() const;

  // Parses a display form. The type suffix is recognised in any letter case at the very end of
  // the text; every trailing repetition of it is removed and the rest is trimmed.
  static std::expected<AudioDevice, std::string> from_name(std::string_view text);

  bool operator==(const AudioDevice&) const = default;
};

// False for names containing "speakers" or "airpods" in any letter case.
bool should_include_output_device(std::string_view name);

// Microphones, then system-audio sources, then output devices that pass the name filter, then
// every other device of the default host whose name is not listed yet. Fails with the
// enumeration error of the first three passes; a failure of the fourth is ignored.
std::expected<std::vector<AudioDevice>, std::string> list_audio_devices(AudioBackend& backend);

// The system's default microphone.
std::expected<AudioDevice, std::string> default_input_device(AudioBackend& backend);

// The primary system-audio source, or else the default host's default output device.
std::expected<AudioDevice, std::string> default_output_device(AudioBackend& backend);

}  // namespace pexalo

template <>
struct fmt::formatter<pexalo::AudioDevice> : fmt::formatter<std::string_view> {
  auto format(const pexalo::AudioDevice& d, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(d.display(), ctx);
  }
};
