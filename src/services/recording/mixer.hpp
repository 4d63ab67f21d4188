#pragma once
// The mixing step of the processing loop: lines the two staging buffers up (never dropping a
// sample: a surplus beyond the tolerance passes alone, and once the two sources have been mixed
// together a source that delivers late is waited for up to a second), mixes them (0.7
// microphone, 0.3 system audio; a source that is alone passes unweighted), meters the level at
// most every 33 ms, watches for 30 s of quiet audio and appends the result at 16 kHz to the
// streaming buffer. The mixed audio is one continuous stream for the conversion to 16 kHz: a
// batch's partial conversion block waits for the next one (see StreamResampler), until
// flush_upload() or a change of the mixing rate ends the stream. Owned by the loop's task; keeps
// its scratch buffer between calls so that a call allocates nothing once the buffers have grown.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/resample.hpp"
#include "base/clock.hpp"

namespace pexalo {

inline constexpr float kMicWeight = 0.7f;
inline constexpr float kSystemWeight = 0.3f;
inline constexpr float kLoudnessThreshold = 0.001f;
inline constexpr uint32_t kMinMixingRate = 44100;
inline constexpr Duration kLevelEventSpacing = std::chrono::milliseconds(33);
inline constexpr Duration kSilenceWarningThreshold = std::chrono::seconds(30);

// The largest of the two rates and 44100.
uint32_t common_mixing_rate(uint32_t mic_rate, uint32_t system_rate);

// (mic × 0.7) + (system × 0.3) in single precision.
inline float mix_sample(float mic, float system) { return mic * kMicWeight + system * kSystemWeight; }

class Mixer {
 public:
  explicit Mixer(TimePoint start) : last_level_emit_(start) {}

  struct Outcome {
    bool skip = false;                   // leave out the rest of the pass
    size_t appended = 0;                 // 16 kHz samples appended to the streaming buffer
    std::optional<float> level;          // a "mic-level" event is due with this value
    bool silence_warning = false;        // "recording-silence-warning" is due
    bool silence_recovered = false;      // "recording-silence-recovered" is due
  };

  // Mixes what is staged at `mixing_rate` and appends it to `streaming_buffer` at 16 kHz.
  Outcome mix(std::vector<float>& mic_staging, std::vector<float>& system_staging, uint32_t mixing_rate,
              std::vector<float>& streaming_buffer, TimePoint now);

  // Continues the 16 kHz stream with `mixed`, audio at `mixing_rate`. A rate other than the one
  // of the previous call first ends the stream at the old rate, so no conversion block spans two
  // rates. Returns the number of samples appended.
  size_t append_upload(std::span<const float> mixed, uint32_t mixing_rate, std::vector<float>& streaming_buffer);
  // Ends the 16 kHz stream: converts the samples still held and appends them. The sources start
  // over: the next surplus counts as a head start again.
  void flush_upload(std::vector<float>& streaming_buffer);
  // At the end of a recording: mixes what both sources have staged, passes the surplus of the
  // longer one alone, and appends the result (both staging buffers end empty).
  void mix_remaining(std::vector<float>& mic, std::vector<float>& sys, uint32_t mixing_rate,
                     std::vector<float>& streaming_buffer);

  Duration silent_for() const { return silent_for_; }
  bool silence_warned() const { return silence_warned_; }

 private:
  TimePoint last_level_emit_;
  Duration silent_for_ = Duration::zero();
  bool silence_warned_ = false;
  bool paired_ = false;  // both sources have been mixed together since the stream (re)started
  std::vector<float> mixed_;
  StreamResampler upload_;
};

}  // namespace pexalo
