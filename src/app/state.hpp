#pragma once
// Shared application state. Ownership and locking:
// - recording_state and audio_state: each behind its own reader-writer lock (Guarded); written
//   by the recording service and its commands, read by status queries, the version gate, the
//   quit handler and the tray.
// - mic_monitor: the running meeting monitor, behind its own lock; empty until monitoring starts.
// - The four flags are atomics, read and written without any lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/failed_chunk.hpp"
#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/guarded.hpp"

namespace pexalo {

class ChunkStore;
class AudioStream;
struct AudioDevice;
class MicMonitorService;

struct RecordingState {
  std::vector<FailedChunk> failed_chunk_queue;
  std::optional<std::string> transcription_id;
  std::optional<std::string> session_start_error;
  std::optional<std::string> active_mic_name;
  std::optional<uint32_t> power_assertion_id;
  std::optional<TimePoint> started_at;
  std::optional<TimePoint> last_audio_at;
  std::shared_ptr<ChunkStore> chunk_store;  // null: absent
  uint32_t session_start_attempts = 0;
  bool is_recording = false;
  bool is_paused = false;
  bool device_switch_requested = false;
  bool is_finalizing = false;
  bool is_discarding = false;
  bool finalization_failed = false;
  bool discard_failed = false;
  bool session_discarded = false;
  bool session_start_pending = false;
  // Identifies the current recording session; every chunk carries the epoch it was cut in.
  uint64_t session_epoch = 0;
};

struct AudioState {
  std::optional<uint32_t> mic_sample_rate;
  std::optional<uint32_t> system_sample_rate;
  std::shared_ptr<Guarded<std::vector<float>>> mic_buffer;
  std::shared_ptr<Guarded<std::vector<float>>> system_buffer;
  std::shared_ptr<AudioStream> mic_stream;     // null: absent
  std::shared_ptr<AudioStream> system_stream;  // null: absent
  std::shared_ptr<std::atomic<bool>> pipeline_running;
  std::shared_ptr<AudioDevice> mic_device;     // queued target of the next device switch
  std::shared_ptr<AudioDevice> system_device;  // queued target of the next device switch
  std::optional<Receiver<bool>> pipeline_done_rx;
};

struct AppState {
  std::shared_ptr<Guarded<RecordingState>> recording_state = std::make_shared<Guarded<RecordingState>>();
  std::shared_ptr<Guarded<AudioState>> audio_state = std::make_shared<Guarded<AudioState>>();
  std::shared_ptr<Guarded<std::shared_ptr<MicMonitorService>>> mic_monitor =
      std::make_shared<Guarded<std::shared_ptr<MicMonitorService>>>();
  std::shared_ptr<std::atomic<bool>> authenticated = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> features_restricted = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> ask_panel_restricted = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<bool>> version_check_deferred = std::make_shared<std::atomic<bool>>(false);

  // The ask panel may be shown, toggled or expanded only while signed in and neither restriction
  // holds. Collapsing and hiding are never refused.
  bool ask_panel_allowed() const {
    return authenticated->load() && !features_restricted->load() && !ask_panel_restricted->load();
  }
};

}  // namespace pexalo
