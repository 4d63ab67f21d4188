/*
 * Answers the page's questions about the recording without changing it. The state commands take
 * the read lock, copy what they need into JSON and let go, while the device list comes from the
 * audio backend and takes no lock here.
 */
#include "commands/recording_state.hpp"

#include <nlohmann/json.hpp>

#include "app/state.hpp"
#include "audio/device.hpp"

namespace pexalo {

namespace {

using json = nlohmann::json;

json optional_text(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

// Takes a plain reference and does no locking, so the caller must hold the read lock for the whole
// call. A missing name or id appears as null rather than as an absent key, and the failed chunks
// are reported as a count only.
json recording_state_json(const RecordingState& s) {
  // nlohmann::json objects keep their keys ordered by byte value.
  return json{
      {"active_mic_name", optional_text(s.active_mic_name)},
      {"discard_failed", s.discard_failed},
      {"failed_chunks_count", s.failed_chunk_queue.size()},
      {"finalization_failed", s.finalization_failed},
      {"is_discarding", s.is_discarding},
      {"is_finalizing", s.is_finalizing},
      {"is_paused", s.is_paused},
      {"is_recording", s.is_recording},
      {"transcription_id", optional_text(s.transcription_id)},
  };
}

std::expected<void, std::string> register_recording_read_commands(Dispatcher& d) {
  if (auto r = d.add("get_recording_state", [](CommandCall& c) -> CommandResult {
        // The guard lives until the handler returns, so all the fields come from one moment of the
        // state.
        auto rs = c.app.container->state->recording_state->read();
        return recording_state_json(*rs);
      });
      !r) {
    return r;
  }
  if (auto r = d.add("is_recording", [](CommandCall& c) -> CommandResult {
        return json(c.app.container->state->recording_state->read()->is_recording);
      });
      !r) {
    return r;
  }
  if (auto r = d.add("is_paused", [](CommandCall& c) -> CommandResult {
        return json(c.app.container->state->recording_state->read()->is_paused);
      });
      !r) {
    return r;
  }
  return d.add("get_mic_devices", [](CommandCall& c) -> CommandResult {
    if (!c.app.audio_backend) return std::unexpected(std::string("Internal error: no audio backend"));
    auto devices = list_audio_devices(*c.app.audio_backend);
    if (!devices) return std::unexpected(devices.error());
    json out = json::array();
    for (const auto& device : *devices) {
      // Output devices are left out, and the type is appended to the name: an input called "USB
      // Mic" is listed as "USB Mic (input)".
      if (device.device_type == DeviceType::Input) out.push_back(fmt::format("{} (input)", device.name));
    }
    return out;
  });
}

}  // namespace pexalo
