#include "services/recording/mixer.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/log.hpp"
#include "services/recording/chunk.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::recording::pipeline";

// Process-wide, never reset: they only ration log lines.
std::atomic<uint64_t> BUFFER_SIZE_LOG_COUNTER{0};
std::atomic<uint64_t> TOTAL_PROCESSED_SAMPLES{0};

void drop_front(std::vector<float>& v, size_t n) {
  if (n >= v.size()) {
    v.clear();
  } else if (n > 0) {
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

// Moves the first `n` samples of `from` to the end of `to`.
void move_front(std::vector<float>& from, size_t n, std::vector<float>& to) {
  to.insert(to.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n));
  drop_front(from, n);
}

Duration audio_duration(size_t samples, uint32_t rate) {
  const double seconds = static_cast<double>(samples) / static_cast<double>(rate);
  return std::chrono::round<Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

uint32_t common_mixing_rate(uint32_t mic_rate, uint32_t system_rate) {
  return std::max({mic_rate, system_rate, kMinMixingRate});
}

size_t Mixer::append_upload(std::span<const float> mixed, uint32_t mixing_rate, std::vector<float>& streaming_buffer) {
  const size_t before = streaming_buffer.size();
  if (upload_.source_rate() != mixing_rate || upload_.target_rate() != kUploadRate) {
    upload_.flush(streaming_buffer);
    upload_ = StreamResampler(mixing_rate, kUploadRate);
  }
  upload_.push(mixed, streaming_buffer);
  return streaming_buffer.size() - before;
}

void Mixer::flush_upload(std::vector<float>& streaming_buffer) {
  upload_.flush(streaming_buffer);
  paired_ = false;
}

void Mixer::mix_remaining(std::vector<float>& mic, std::vector<float>& sys, uint32_t mixing_rate,
                          std::vector<float>& streaming_buffer) {
  const size_t n = std::min(mic.size(), sys.size());
  mixed_.resize(n);
  for (size_t i = 0; i < n; ++i) mixed_[i] = mix_sample(mic[i], sys[i]);
  drop_front(mic, n);
  drop_front(sys, n);
  mixed_.insert(mixed_.end(), mic.begin(), mic.end());
  mixed_.insert(mixed_.end(), sys.begin(), sys.end());
  mic.clear();
  sys.clear();
  if (!mixed_.empty()) append_upload(mixed_, mixing_rate, streaming_buffer);
}

Mixer::Outcome Mixer::mix(std::vector<float>& mic, std::vector<float>& sys, uint32_t mixing_rate,
                          std::vector<float>& streaming_buffer, TimePoint now) {
  Outcome outcome;
  size_t m = mic.size();
  size_t s = sys.size();
  const size_t p = s == 0 ? m : (m == 0 ? s : std::min(m, s));
  if (BUFFER_SIZE_LOG_COUNTER.fetch_add(1) % 10000 == 0) {
    log_info(kTarget, "[BUFFER SIZES] Mic: {} samples, System: {} samples, Processing: {} samples", m, s, p);
  }
  if (p == 0) return outcome;

  // Alignment. A source ahead of the other by more than the tolerance has its oldest surplus passed
  // on alone (unweighted), so that both line up again and no sample is dropped. Until the two have
  // first been mixed together, a surplus is the head start of the source that opened first and the
  // tolerance is a tenth of a second. After that a difference is mostly the other source delivering
  // late (its capture thread not scheduled on a busy machine): its samples are waited for, up to a
  // second, so that they meet their partners instead of being paired with later audio.
  const size_t tenth = mixing_rate / 10;
  const size_t tolerance = paired_ ? static_cast<size_t>(mixing_rate) : tenth;
  mixed_.clear();
  if (s != 0 && m > s + tolerance) {
    log_warn(kTarget, "[BUFFER SYNC] Mic buffer ahead by {} samples, trimming to stay in sync", m - s);
    move_front(mic, m - s, mixed_);
    m = s;
  } else if (m != 0 && s > m + tolerance) {
    log_warn(kTarget, "[BUFFER SYNC] System buffer ahead by {} samples, trimming to stay in sync", s - m);
    move_front(sys, s - m, mixed_);
    s = m;
  }

  // Mixing. A source alone waits until more than the tolerance is staged, then passes as is; within
  // it, a source past a tenth of a second that waits for its partner leaves the pass to go on.
  if (s == 0 || m == 0) {
    std::vector<float>& alone = s == 0 ? mic : sys;
    if (alone.size() <= tolerance) {
      outcome.skip = alone.size() <= tenth;
      return outcome;
    }
    mixed_.swap(alone);
    alone.clear();
  } else {
    paired_ = true;
    const size_t n = std::min(m, s);
    const size_t from = mixed_.size();
    mixed_.resize(from + n);
    const float* a = mic.data();
    const float* b = sys.data();
    float* o = mixed_.data() + from;
    for (size_t i = 0; i < n; ++i) o[i] = mix_sample(a[i], b[i]);
    drop_front(mic, n);
    drop_front(sys, n);
  }
  const size_t n = mixed_.size();
  if (log_enabled(LogLevel::Debug)) log_debug(kTarget, "Processing {} mixed samples", n);

  // Level.
  if (now - last_level_emit_ >= kLevelEventSpacing) {
    float sum = 0.0f;
    for (float x : mixed_) sum += x * x;
    float level = std::sqrt(sum / static_cast<float>(n));
    if (level > 1.0f) level = 1.0f;
    outcome.level = level;
    last_level_emit_ = now;
  }

  // Silence watch, on audio time.
  const bool loud = std::any_of(mixed_.begin(), mixed_.end(), [](float x) { return std::fabs(x) > kLoudnessThreshold; });
  if (loud) {
    silent_for_ = Duration::zero();
    if (silence_warned_) {
      silence_warned_ = false;
      log_info(kTarget, "[SILENCE DETECTOR] Significant audio resumed after silence warning");
      outcome.silence_recovered = true;
    }
  } else {
    silent_for_ += audio_duration(n, mixing_rate);
    if (!silence_warned_ && silent_for_ >= kSilenceWarningThreshold) {
      silence_warned_ = true;
      log_warn(kTarget,
               "[SILENCE DETECTOR] Capture has been below {} (~-60 dBFS) for {} - audio input appears muted or blocked",
               kLoudnessThreshold, "30s");
      outcome.silence_warning = true;
    }
  }

  // Conversion to the upload rate.
  if (log_enabled(LogLevel::Debug)) log_debug(kTarget, "Resampling mixed audio from {} to {}", mixing_rate, kUploadRate);
  const size_t k = append_upload(mixed_, mixing_rate, streaming_buffer);
  outcome.appended = k;

  const uint64_t previous = TOTAL_PROCESSED_SAMPLES.fetch_add(k);
  const uint64_t total = previous + k;
  if (log_enabled(LogLevel::Debug)) {
    log_debug(kTarget, "Added {} samples to streaming buffer, total now: {} samples ({:.2} seconds)", k,
              streaming_buffer.size(), static_cast<float>(streaming_buffer.size()) / 16000.0f);
  }
  if (previous == 0 || total > (previous / 80000 + 1) * 80000) {
    log_info(kTarget, "[PROCESSED TOTAL] {} samples processed (~{:.1} seconds of audio at 16kHz)", total,
             static_cast<float>(total) / 16000.0f);
  }
  return outcome;
}

}  // namespace pexalo
