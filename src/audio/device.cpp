/*
 * Turns device names into AudioDevice records and back, and picks devices from two hosts of the
 * backend: the default host for microphones and output devices, the system-audio host for sources
 * captured as Output. The results carry names, not handles, so a record has to be looked up again
 * by name before it can be captured. Devices whose name cannot be read are left out of the list,
 * while a default lookup fails or falls back.
 */
#include "audio/device.hpp"

#include <algorithm>

#include "audio/text_util.hpp"

namespace pexalo {

std::string_view device_type_text(DeviceType type) { return type == DeviceType::Input ? "input" : "output"; }

std::string AudioDevice::display() const { return fmt::format("{} ({})", name, device_type_text(device_type)); }

std::expected<AudioDevice, std::string> AudioDevice::from_name(std::string_view text) {
  if (trim_ascii(text).empty()) return std::unexpected("Device name cannot be empty");

  // The lowered copy serves only to recognise the suffix; the name is cut from the original text
  // and keeps its letter case.
  const std::string lowered = ascii_lower(text);
  DeviceType type;
  std::string_view suffix;
  if (lowered.size() >= 7 && lowered.ends_with("(input)")) {
    type = DeviceType::Input;
    suffix = "(input)";
  } else if (lowered.size() >= 8 && lowered.ends_with("(output)")) {
    type = DeviceType::Output;
    suffix = "(output)";
  } else {
    return std::unexpected("Device type (input/output) not specified in the name");
  }

  std::string_view rest = text;
  // Only directly adjoining repetitions go: "Mic (Input)(input)" gives "Mic", but "Mic (input)
  // (input)" gives "Mic (input)", because the space left after the first cut ends the loop. A
  // suffix of the other type also stays in the name.
  while (rest.size() >= suffix.size() && ascii_iequals(rest.substr(rest.size() - suffix.size()), suffix)) {
    rest.remove_suffix(suffix.size());
  }
  return AudioDevice{std::string(trim_ascii(rest)), type};
}

bool should_include_output_device(std::string_view name) {
  const std::string lowered = ascii_lower(name);
  if (lowered.find("speakers") != std::string::npos) return false;
  if (lowered.find("airpods") != std::string::npos) return false;
  return true;
}

std::expected<std::vector<AudioDevice>, std::string> list_audio_devices(AudioBackend& backend) {
  std::vector<AudioDevice> list;
  AudioHost& host = backend.default_host();

  // Pass 1: microphones.
  auto devices = host.devices();
  if (!devices) return std::unexpected(devices.error());
  for (const auto& d : *devices) {
    if (!d->supports_input()) continue;
    auto name = d->name();
    if (name) list.push_back({*name, DeviceType::Input});
  }

  // Pass 2: system-audio sources.
  auto sources = backend.system_audio_host().devices();
  if (!sources) return std::unexpected(sources.error());
  for (const auto& d : *sources) {
    auto name = d->name();
    if (name && should_include_output_device(*name)) list.push_back({*name, DeviceType::Output});
  }

  // Pass 3: output devices that pass the name filter.
  devices = host.devices();
  if (!devices) return std::unexpected(devices.error());
  for (const auto& d : *devices) {
    if (!d->supports_output()) continue;
    auto name = d->name();
    if (name && should_include_output_device(*name)) list.push_back({*name, DeviceType::Output});
  }

  // Pass 4: every device whose name is not listed yet, without the name filter.
  devices = host.devices();
  if (devices) {
    for (const auto& d : *devices) {
      auto name = d->name();
      if (!name) continue;
      // Compares names alone, whatever the type, against a list that grows during the loop, so two
      // unlisted devices with one name give a single entry. Output devices held back by the name
      // filter come in here.
      const bool listed = std::any_of(list.begin(), list.end(), [&](const AudioDevice& a) { return a.name == *name; });
      if (!listed) list.push_back({*name, DeviceType::Output});
    }
  }
  return list;
}

std::expected<AudioDevice, std::string> default_input_device(AudioBackend& backend) {
  auto device = backend.default_host().default_input_device();
  if (!device) return std::unexpected("No default input device found");
  auto name = device->name();
  if (!name) return std::unexpected(name.error());
  return AudioDevice{*name, DeviceType::Input};
}

std::expected<AudioDevice, std::string> default_output_device(AudioBackend& backend) {
  // A system-audio source is captured like a microphone, hence the host's default input. A source
  // without a readable name falls through to the output device.
  if (auto source = backend.system_audio_host().default_input_device()) {
    if (auto name = source->name()) return AudioDevice{*name, DeviceType::Output};
  }
  auto device = backend.default_host().default_output_device();
  if (!device) return std::unexpected("No default output device found");
  auto name = device->name();
  if (!name) return std::unexpected(name.error());
  return AudioDevice{*name, DeviceType::Output};
}

}  // namespace pexalo
