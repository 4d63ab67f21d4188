#pragma once
// Capture watchdog of one recording: decides from the sample counts each capture source delivers
// whether a source's stream is to be rebuilt, given up, or whether the capture as a whole has
// failed. It performs no I/O and reads no clock: the caller passes the current instant. Owned and
// used by one processing loop only; needs no lock.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/clock.hpp"

namespace pexalo {

enum class CaptureSource { Mic, System };
// "mic" / "system".
std::string_view capture_source_name(CaptureSource source);

enum class CaptureStage { Start, Mid };
// "start" / "mid".
std::string_view capture_stage_name(CaptureStage stage);

struct SentinelAction {
  enum class Kind { Recreate, Dead, Unrecoverable };
  Kind kind = Kind::Recreate;
  CaptureSource source = CaptureSource::Mic;  // Recreate, Dead
  CaptureStage stage = CaptureStage::Start;   // Unrecoverable
  bool no_audio_ever = false;                 // Unrecoverable

  static SentinelAction recreate(CaptureSource s) { return {Kind::Recreate, s, CaptureStage::Start, false}; }
  static SentinelAction dead(CaptureSource s) { return {Kind::Dead, s, CaptureStage::Start, false}; }
  static SentinelAction unrecoverable(CaptureStage stage, bool no_audio_ever) {
    return {Kind::Unrecoverable, CaptureSource::Mic, stage, no_audio_ever};
  }
  bool operator==(const SentinelAction&) const = default;
};

struct SourceHealth {
  std::optional<TimePoint> silent_since;    // start of the current stretch without samples
  std::optional<TimePoint> last_action_at;  // last Recreate or Dead for this source
  uint64_t samples_since_tick = 0;          // added to by the loop, read and cleared by tick
  uint32_t recreations = 0;                 // rebuilds since the source last delivered samples
  bool ever_received = false;
  bool dead = false;
};

class CaptureSentinel {
 public:
  CaptureSentinel(TimePoint now, bool system_enabled);

  // Sample feed: the loop adds what a source delivered (in batches).
  void add_samples(CaptureSource source, uint64_t count);

  // The decisions for this instant, the microphone's first. Returns nothing once Unrecoverable
  // has been returned, and nothing while paused (a paused tick restarts both silence clocks).
  std::vector<SentinelAction> tick(TimePoint now, bool paused);

  const SourceHealth& health(CaptureSource source) const { return source == CaptureSource::Mic ? mic : system; }
  bool is_finished() const { return finished; }

  Duration startup_grace = std::chrono::seconds(10);
  Duration silence_threshold = std::chrono::seconds(10);
  Duration recreate_backoff = std::chrono::seconds(30);
  Duration dead_recheck_interval = std::chrono::seconds(300);
  uint32_t max_recreations = 3;
  TimePoint started_at;
  SourceHealth mic;
  SourceHealth system;
  bool system_enabled = true;
  bool finished = false;

 private:
  std::optional<SentinelAction> evaluate_source(SourceHealth& h, CaptureSource source, TimePoint now) const;
  bool exhausted(const SourceHealth& h, TimePoint now) const;
};

}  // namespace pexalo
