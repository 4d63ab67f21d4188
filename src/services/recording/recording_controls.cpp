/*
 * Turns requests to pause, resume or change devices into writes to shared state and does no audio
 * work itself. A switch request arrives as JSON, decode_value turns it into two optional names,
 * and switch_devices resolves those into targets held in locals. It then stores the targets in
 * AudioState and raises a flag in RecordingState. Pause and resume need only RecordingState.
 */
#include "services/recording/recording_controls.hpp"

#include <fmt/format.h>

#include <memory>

#include "app/state.hpp"
#include "audio/device.hpp"
#include "base/log.hpp"
#include "base/text_bounds.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::recording::controls";
constexpr std::string_view kNoRecording = "No recording in progress";
constexpr std::string_view kArgsName = "struct DeviceSwitchArgs";

// A requested name as the log shows it: Some("…") with quotes, backslashes and control
// characters escaped, or None.
std::string debug_form(const std::optional<std::string>& value) {
  if (!value) return "None";
  // At most kMaxQuotedChars characters of the name.
  const std::string cut = cut_chars(*value, kMaxQuotedChars);
  std::string out = "Some(\"";
  // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would be negative,
  // pass the c < 0x20 test and be escaped instead of copied through.
  for (const unsigned char c : cut) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\")";
  // Both sizes are in bytes, and they differ only when the cut dropped something. The ellipsis
  // stands outside the quotes, so it can't be taken for part of the name.
  if (cut.size() < value->size()) out += "…";
  return out;
}

// Null succeeds with an empty optional, so callers must test the outer result for an error before
// looking at the inner one for a name.
std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json& v) {
  if (v.is_null()) return std::optional<std::string>{};
  if (!v.is_string()) return std::unexpected(fmt::format("invalid type: {}, expected a string", describe_json_value(v)));
  return std::optional<std::string>{v.get<std::string>()};
}

}  // namespace

std::expected<void, AppError> pause_recording(AppState& state) {
  auto rs = state.recording_state->write();
  if (!rs->is_recording) return std::unexpected(AppError::recording(std::string(kNoRecording)));
  rs->is_paused = true;
  // The write lock is held until return, so pause and resume lines are logged in the order the
  // flag changed.
  log_info(kTarget, "Recording paused");
  return {};
}

std::expected<void, AppError> resume_recording(AppState& state) {
  auto rs = state.recording_state->write();
  if (!rs->is_recording) return std::unexpected(AppError::recording(std::string(kNoRecording)));
  rs->is_paused = false;
  log_info(kTarget, "Recording resumed");
  return {};
}

template <>
std::expected<DeviceSwitchArgs, std::string> decode_value<DeviceSwitchArgs>(const nlohmann::json& v) {
  DeviceSwitchArgs out;
  if (v.is_object()) {
    for (auto [key, field] : {std::pair{"mic_device", &out.mic_device}, std::pair{"system_device", &out.system_device}}) {
      const auto it = v.find(key);
      // A missing key leaves the field at its default, the same result as an explicit null.
      if (it == v.end()) continue;
      auto text = optional_text(*it);
      if (!text) return std::unexpected(text.error());
      *field = std::move(*text);
    }
    return out;
  }
  if (v.is_array()) {
    // The length is settled before any element is read, so v[0] and v[1] below exist. One element
    // gives "invalid length 1, expected struct DeviceSwitchArgs with 2 elements".
    if (v.size() < 2) return std::unexpected(fmt::format("invalid length {}, expected {} with 2 elements", v.size(), kArgsName));
    if (v.size() > 2) return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
    auto mic = optional_text(v[0]);
    if (!mic) return std::unexpected(mic.error());
    auto system = optional_text(v[1]);
    if (!system) return std::unexpected(system.error());
    out.mic_device = std::move(*mic);
    out.system_device = std::move(*system);
    return out;
  }
  return std::unexpected(fmt::format("invalid type: {}, expected {}", describe_json_value(v), kArgsName));
}

std::expected<void, AppError> switch_devices(AppState& state, AudioBackend* backend, const DeviceSwitchArgs& args) {
  log_info(kTarget, "Switching recording devices: mic={}, system={}", debug_form(args.mic_device),
           debug_form(args.system_device));
  // The read guard is a temporary that ends with this condition, so no lock is held during the
  // device lookup below.
  if (!state.recording_state->read()->is_recording) {
    return std::unexpected(AppError::recording(std::string(kNoRecording)));
  }

  std::shared_ptr<AudioDevice> mic_target;
  std::optional<std::string> active_mic_name;
  if (!args.mic_device) {
    auto device = backend ? default_input_device(*backend) : std::unexpected(std::string("No audio backend"));
    if (device) {
      mic_target = std::make_shared<AudioDevice>(std::move(*device));
    } else {
      // A failed default lookup, or a null backend, is no error: mic_target stays null, the stored
      // microphone is kept and the request goes on.
      log_warn(kTarget, "Cannot resolve system default input device: {}", device.error());
    }
  } else {
    auto device = AudioDevice::from_name(*args.mic_device);
    if (!device) return std::unexpected(AppError::audio_device(fmt::format("Invalid microphone device: {}", device.error())));
    // Copied here because the next statement moves the device away.
    active_mic_name = device->name;
    mic_target = std::make_shared<AudioDevice>(std::move(*device));
  }

  std::shared_ptr<AudioDevice> system_target;
  if (args.system_device) {
    auto device = AudioDevice::from_name(*args.system_device);
    if (!device) return std::unexpected(AppError::audio_device(fmt::format("Invalid system device: {}", device.error())));
    system_target = std::make_shared<AudioDevice>(std::move(*device));
  }

  {
    // Targets are stored before the flag is raised, so whoever sees device_switch_requested set
    // finds them in place.
    auto audio = state.audio_state->write();
    if (mic_target) audio->mic_device = std::move(mic_target);
    if (system_target) audio->system_device = std::move(system_target);
  }
  {
    auto rs = state.recording_state->write();
    rs->device_switch_requested = true;
    // Without a named microphone this is empty and clears the name left by an earlier switch.
    rs->active_mic_name = std::move(active_mic_name);
  }
  log_info(kTarget, "Device switch request queued");
  return {};
}

}  // namespace pexalo
