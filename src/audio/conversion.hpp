#pragma once
// Capture callbacks: sample conversion to 32-bit float, the mono down-mix, publishing on the
// stream's broadcast, the process-wide capture statistics that ration a few log lines, and the
// stream error callback that classifies device loss and refused access.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/broadcast.hpp"
#include "base/clock.hpp"
#include "platform/audio_backend.hpp"

namespace pexalo {

using SampleBroadcast = Broadcast<std::vector<float>>;

// Text of a failed publish (no receiver subscribed).
inline constexpr std::string_view kNoReceiverText = "channel has no receivers";

// Mono down-mix of interleaved samples: each group of `channels` samples, summed left to right in
// single precision, divided by `channels`. A short last group counts its missing samples as
// silence. `channels` must be at least 1.
std::vector<float> audio_to_mono(std::span<const float> samples, uint16_t channels);

// Integer samples to float: I8 x/128, I16 x/32768, I32 float(x)/2147483648.
inline float sample_to_f32(int8_t x) { return static_cast<float>(x) * (1.0f / 128.0f); }
inline float sample_to_f32(int16_t x) { return static_cast<float>(x) * (1.0f / 32768.0f); }
inline float sample_to_f32(int32_t x) { return static_cast<float>(x) * (1.0f / 2147483648.0f); }
inline float sample_to_f32(float x) { return x; }

// Converts and down-mixes in one pass; identical to converting every sample and then calling
// audio_to_mono (for one channel, the converted samples).
template <class T>
std::vector<float> to_mono_f32(std::span<const T> samples, uint16_t channels);

// Process-wide statistics of the float data callbacks. Created on first use, shared by every
// stream, never reset; they only ration and fill log lines.
struct CaptureStatistics {
  std::atomic<uint64_t> raw_sample_count{0};   // every F32 buffer: its raw sample count
  std::atomic<uint64_t> callback_count{0};     // every microphone F32 buffer: 1
  std::atomic<uint64_t> total_interval_us{0};  // microphone F32 buffers after the first: time since the last
  std::atomic<uint64_t> mic_chunks_sent{0};
  std::atomic<uint64_t> mic_samples_sent{0};
  std::atomic<uint64_t> mic_send_errors{0};
  std::mutex last_callback_mutex;  // guards last_callback_time only
  std::optional<TimePoint> last_callback_time;
};

CaptureStatistics& capture_statistics();

struct DataCallbackParams {
  SampleFormat format = SampleFormat::F32;  // I8, I16, I32 or F32
  std::shared_ptr<SampleBroadcast> sender;
  uint32_t sample_rate = 0;
  uint16_t channels = 1;
  bool is_mic = false;  // the stream's device is an Input device
  Clock* clock = &real_clock();
  CaptureStatistics* stats = &capture_statistics();
};

// The data callback of the format; nullopt for a format other than I8, I16, I32, F32.
std::optional<InputDataCallback> make_data_callback(DataCallbackParams params);

// Device loss ("The requested device is no longer available", or "device is no longer valid")
// sets `disconnected`; "permission denied" / "access denied" in any letter case clears `running`
// when it still exists; anything else is logged.
StreamErrorCallback make_stream_error_callback(std::string display, std::shared_ptr<std::atomic<bool>> disconnected,
                                               std::weak_ptr<std::atomic<bool>> running);

extern template std::vector<float> to_mono_f32<int8_t>(std::span<const int8_t>, uint16_t);
extern template std::vector<float> to_mono_f32<int16_t>(std::span<const int16_t>, uint16_t);
extern template std::vector<float> to_mono_f32<int32_t>(std::span<const int32_t>, uint16_t);
extern template std::vector<float> to_mono_f32<float>(std::span<const float>, uint16_t);

}  // namespace pexalo
