/*
 * Converts captured buffers to mono float and publishes them to a channel. make_data_callback
 * picks a typed closure by sample format; for each buffer it updates the counters, mixes down
 * through to_mono_f32 and sends the result. A separate error callback sorts stream failures by
 * their text and sets shared flags. The counters are atomic and the last callback time is guarded
 * by a mutex, so callbacks on several threads can share one statistics object.
 */
#include "audio/conversion.hpp"

#include <fmt/format.h>

#include <chrono>

#include "audio/text_util.hpp"
#include "base/log.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::audio::audio_processing";
// Counts samples of all channels together: stereo at 48000 Hz reaches it every 5 seconds.
constexpr uint64_t kRawLogEvery = 480000;
constexpr uint64_t kMicLogEvery = 500;

// Adds the time since the last microphone buffer and logs the rationed timing line.
void record_mic_timing(CaptureStatistics& stats, Clock& clock, size_t raw_samples, uint32_t sample_rate) {
  const TimePoint now = clock.now();
  {
    std::lock_guard lock(stats.last_callback_mutex);
    if (stats.last_callback_time) {
      // A clock that stands still or steps back adds zero; a negative count would become a huge
      // value in the unsigned cast below.
      const auto elapsed = now > *stats.last_callback_time ? now - *stats.last_callback_time : Duration::zero();
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
      stats.total_interval_us.fetch_add(static_cast<uint64_t>(us));
    }
    stats.last_callback_time = now;
  }
  const uint64_t k = stats.callback_count.fetch_add(1) + 1;
  if (k % kMicLogEvery == 0) {
    const uint64_t average = stats.total_interval_us.load() / k;
    // Multiplies before dividing, so 480 samples at 48000 Hz give 10000 and not 0.
    const uint64_t expected = sample_rate == 0 ? 0 : static_cast<uint64_t>(raw_samples) * 1000000 / sample_rate;
    const double ratio = static_cast<double>(expected) / static_cast<double>(average) * 100.0;
    log_info(kTarget,
             "[MIC CALLBACK TIMING] Callback #{}: avg interval {}us (expected {}us based on {} samples @ {}Hz), "
             "ratio: {:.2f}%",
             k, average, expected, raw_samples, sample_rate, ratio);
  }
}

// Builds the callback for one sample type. The raw count, the timing and the send statistics apply
// to float input only; an integer microphone is converted and published without being counted.
template <class T>
InputCallback<T> make_typed_callback(DataCallbackParams p) {
  return [p = std::move(p)](std::span<const T> data) {
    constexpr bool is_float = std::is_same_v<T, float>;
    const bool mic_stats = is_float && p.is_mic;
    if constexpr (is_float) {
      const uint64_t n = data.size();
      const uint64_t before = p.stats->raw_sample_count.fetch_add(n);
      const uint64_t after = before + n;
      // Comparing quotients catches a chunk that steps over a multiple: 479900 plus 480 samples
      // gives 0 before and 1 after. A test for an exact multiple would miss it. fetch_add gives
      // each caller its own range, so one crossing is logged once.
      if (before / kRawLogEvery != after / kRawLogEvery) {
        log_info(kTarget, "[RAW AUDIO] Total raw samples: {}, last chunk: {} samples, configured channels: {}", after,
                 n, p.channels);
      }
      if (p.is_mic) record_mic_timing(*p.stats, *p.clock, data.size(), p.sample_rate);
    }

    std::vector<float> mono = to_mono_f32<T>(data, p.channels);
    // Taken now because the move into publish gives the buffer away.
    const size_t mono_len = mono.size();
    if (log_enabled(LogLevel::Debug)) log_debug(kTarget, "Received audio chunk: {} samples", mono_len);

    // A count of zero receivers is what the code below treats as a failed send.
    const size_t receivers = p.sender->publish(std::move(mono));
    if (mic_stats) {
      if (receivers > 0) {
        const uint64_t m = p.stats->mic_chunks_sent.fetch_add(1) + 1;
        const uint64_t s = p.stats->mic_samples_sent.fetch_add(mono_len) + mono_len;
        if (m % kMicLogEvery == 0) {
          const double seconds = p.sample_rate == 0 ? 0.0 : static_cast<double>(s) / p.sample_rate;
          log_info(kTarget, "[MIC SEND] Sent {} chunks ({} samples, ~{:.1f}s @ {}Hz), {} receivers, {} errors", m, s,
                   seconds, p.sample_rate, receivers, p.stats->mic_send_errors.load());
        }
      } else {
        const uint64_t e = p.stats->mic_send_errors.fetch_add(1) + 1;
        // Logs failures 1 to 10, then 100, 200 and so on, so that a long spell without receivers
        // does not write a line per buffer.
        if (e <= 10 || e % 100 == 0) log_warn(kTarget, "[MIC SEND ERROR #{}] Failed to send chunk: {}", e, kNoReceiverText);
      }
    } else if (receivers == 0 && log_enabled(LogLevel::Debug)) {
      log_debug(kTarget, "Audio channel closed: {}", kNoReceiverText);
    }
  };
}

}  // namespace

std::vector<float> audio_to_mono(std::span<const float> samples, uint16_t channels) {
  return to_mono_f32<float>(samples, channels);
}

// Averages interleaved frames, where in[i * c + j] is channel j of frame i. A channel count of 0
// is handled like mono, which also keeps zero out of the divisions below. Empty input gives an
// empty result.
template <class T>
std::vector<float> to_mono_f32(std::span<const T> samples, uint16_t channels) {
  const size_t n = samples.size();
  const T* in = samples.data();
  if (channels <= 1) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = sample_to_f32(in[i]);
    return out;
  }
  const size_t c = channels;
  const size_t full = n / c;
  const size_t rest = n % c;
  std::vector<float> out(full + (rest ? 1 : 0));
  const float divisor = static_cast<float>(c);
  // Gives the same values as the general loop would for two channels, without its inner loop.
  if (c == 2) {
    for (size_t i = 0; i < full; ++i) out[i] = (sample_to_f32(in[2 * i]) + sample_to_f32(in[2 * i + 1])) / divisor;
  } else {
    for (size_t i = 0; i < full; ++i) {
      const T* g = in + i * c;
      float sum = sample_to_f32(g[0]);
      for (size_t j = 1; j < c; ++j) sum += sample_to_f32(g[j]);
      out[i] = sum / divisor;
    }
  }
  // An incomplete last frame is kept and still divided by the full channel count, as if the absent
  // channels were silent: 5 stereo samples give 3 values, the last being in[4] / 2.
  if (rest) {
    const T* g = in + full * c;
    float sum = sample_to_f32(g[0]);
    for (size_t j = 1; j < rest; ++j) sum += sample_to_f32(g[j]);
    out[full] = sum / divisor;
  }
  return out;
}

// The template body is in this source file, so other source files can link only to the types
// instantiated here. A further sample type needs a line here as well as a case in
// make_data_callback.
template std::vector<float> to_mono_f32<int8_t>(std::span<const int8_t>, uint16_t);
template std::vector<float> to_mono_f32<int16_t>(std::span<const int16_t>, uint16_t);
template std::vector<float> to_mono_f32<int32_t>(std::span<const int32_t>, uint16_t);
template std::vector<float> to_mono_f32<float>(std::span<const float>, uint16_t);

// One object for the whole process, created on first use; the language makes that initialisation
// thread-safe.
CaptureStatistics& capture_statistics() {
  static CaptureStatistics stats;
  return stats;
}

// Gives nullopt for a format outside the four cases. The parameters are moved only inside the
// chosen case, after the format has been read.
std::optional<InputDataCallback> make_data_callback(DataCallbackParams params) {
  switch (params.format) {
    case SampleFormat::I8:
      return InputDataCallback(make_typed_callback<int8_t>(std::move(params)));
    case SampleFormat::I16:
      return InputDataCallback(make_typed_callback<int16_t>(std::move(params)));
    case SampleFormat::I32:
      return InputDataCallback(make_typed_callback<int32_t>(std::move(params)));
    case SampleFormat::F32:
      return InputDataCallback(make_typed_callback<float>(std::move(params)));
    default:
      return std::nullopt;
  }
}

// The callback shares ownership of disconnected but holds running weakly, so a stream that keeps
// its callback does not keep that flag alive. The first two checks return early, so their failures
// are not also logged as general stream errors.
StreamErrorCallback make_stream_error_callback(std::string display, std::shared_ptr<std::atomic<bool>> disconnected,
                                               std::weak_ptr<std::atomic<bool>> running) {
  return [display = std::move(display), disconnected = std::move(disconnected),
          running = std::move(running)](const std::string& text) {
    if (text.find("The requested device is no longer available") != std::string::npos) {
      log_warn(kTarget, "audio device {} disconnected. marking for device switch.", display);
      disconnected->store(true);
      return;
    }
    const std::string lowered = ascii_lower(text);
    if (lowered.find("permission denied") != std::string::npos || lowered.find("access denied") != std::string::npos) {
      log_error(kTarget, "Permission denied for audio device {}. Please check microphone permissions.", display);
      // Permission failures clear running and leave disconnected alone, so they do not ask for a
      // device switch. If the flag's owners are gone, lock gives null and nothing is stored.
      if (auto flag = running.lock()) flag->store(false);
      return;
    }
    log_error(kTarget, "an error occurred on the audio stream: {}", text);
    // This text is logged as a general error first and then also marks the device as disconnected.
    if (text.find("device is no longer valid") != std::string::npos) {
      log_warn(kTarget, "audio device disconnected. marking for device switch.");
      disconnected->store(true);
    }
  };
}

}  // namespace pexalo
