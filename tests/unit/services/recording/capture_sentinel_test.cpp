/*
 * Checks when a capture source that falls silent is recreated, given up or reported as beyond
 * recovery. The sentinel has no clock of its own: a caller reports samples with add_samples, then
 * calls tick with the current time and the paused flag, and carries out the actions it returns.
 * The table replays whole timelines as text such as "80000 dead mic", and the single tests pin the
 * exact threshold and the final state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/recording/capture_sentinel.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

std::string describe(int64_t at_ms, const SentinelAction& a) {
  std::string out = std::to_string(at_ms) + " ";
  switch (a.kind) {
    case SentinelAction::Kind::Recreate:
      return out + "recreate " + std::string(capture_source_name(a.source));
    case SentinelAction::Kind::Dead:
      return out + "dead " + std::string(capture_source_name(a.source));
    case SentinelAction::Kind::Unrecoverable:
      return out + "unrecoverable " + std::string(capture_stage_name(a.stage)) +
             (a.no_audio_ever ? " no-audio-ever" : " had-audio");
  }
  return out;
}

struct Timeline {
  std::string name;
  bool system_enabled = true;
  int64_t start_ms = 0;  // the loop's start, relative to time 0
  int64_t end_ms = 0;
  // Whether each source delivers samples just before the tick at `t` ms, and whether it is paused.
  std::function<bool(int64_t)> mic;
  std::function<bool(int64_t)> system;
  std::function<bool(int64_t)> paused;  // empty: never paused
  std::vector<std::string> want;
};

bool before_zero(int64_t t) { return t < 0; }
bool never(int64_t) { return false; }
bool always(int64_t) { return true; }

class SentinelTimeline : public ::testing::TestWithParam<Timeline> {};

// Ticks every 10 ms, like a processing loop whose passes are frequent.
TEST_P(SentinelTimeline, ActsAtTheScheduledInstants) {
  const Timeline& c = GetParam();
  // An offset of 1000 s keeps the times positive for timelines that start before zero.
  const TimePoint zero = TimePoint{} + 1000s;
  CaptureSentinel sentinel(zero + Ms(c.start_ms), c.system_enabled);
  std::vector<std::string> got;
  for (int64_t t = c.start_ms; t <= c.end_ms; t += 10) {
    // Samples are added before the tick of the same instant, so that tick already sees them.
    if (c.mic(t)) sentinel.add_samples(CaptureSource::Mic, 480);
    if (c.system(t)) sentinel.add_samples(CaptureSource::System, 480);
    for (const auto& a : sentinel.tick(zero + Ms(t), c.paused && c.paused(t))) got.push_back(describe(t, a));
  }
  EXPECT_EQ(got, c.want);
}

// Silence from time 0 brings a recreate at 10 s and two more 30 s apart. Ten seconds after the
// third, at 80 s, the source is dead if another watched one still flows, or else the capture is
// unrecoverable. A dead source is tried again every 300 s: 80 + 300 = 380 s, then 680 s. A pause
// holds actions back but does not restart the start check, so that verdict falls at 65 s, on
// resuming. A dead mic that flows again gets a new schedule: silent from 200 s, recreated at 210
// s.
INSTANTIATE_TEST_SUITE_P(
    Table, SentinelTimeline,
    ::testing::Values(
        Timeline{"mic_silent_system_flowing", true, -1000, 700000, before_zero, always, {},
                 {"10000 recreate mic", "40000 recreate mic", "70000 recreate mic", "80000 dead mic",
                  "380000 recreate mic", "680000 recreate mic"}},
        Timeline{"mic_only_watched_goes_silent", false, -1000, 400000, before_zero, never, {},
                 {"10000 recreate mic", "40000 recreate mic", "70000 recreate mic", "80000 unrecoverable mid had-audio"}},
        Timeline{"both_silent_together",
                 true,
                 -1000,
                 400000,
                 before_zero,
                 before_zero,
                 {},
                 {"10000 recreate mic", "10000 recreate system", "40000 recreate mic", "40000 recreate system",
                  "70000 recreate mic", "70000 recreate system", "80000 unrecoverable mid had-audio"}},
        Timeline{"nothing_ever_flowing", true, 0, 60000, never, never, {}, {"10000 unrecoverable start no-audio-ever"}},
        Timeline{"paused_before_any_sample_then_resumed", true, 0, 120000, never, never,
                 [](int64_t t) { return t >= 5000 && t < 65000; }, {"65000 unrecoverable start no-audio-ever"}},
        Timeline{"unwatched_system_still_counts_for_the_start", false, 0, 85000, never, always, {},
                 {"10000 recreate mic", "40000 recreate mic", "70000 recreate mic", "80000 unrecoverable mid had-audio"}},
        Timeline{"unwatched_silent_system_never_acts", false, 0, 700000, always, never, {}, {}},
        Timeline{"dead_source_recovers_silently_and_starts_afresh", true, -1000, 215000,
                 [](int64_t t) { return t < 0 || (t >= 100000 && t < 200000); }, always, {},
                 {"10000 recreate mic", "40000 recreate mic", "70000 recreate mic", "80000 dead mic",
                  "210000 recreate mic"}}),
    [](const ::testing::TestParamInfo<Timeline>& info) { return info.param.name; });

// The system source is fed before both ticks, so the mic alone is silent. It never delivered, so
// its silence counts from the construction time: nothing at 9999 ms, a recreate at exactly 10 s.
TEST(CaptureSentinel, SilenceThresholdIsInclusive) {
  const TimePoint t0 = TimePoint{} + 1000s;
  CaptureSentinel sentinel(t0, true);
  sentinel.add_samples(CaptureSource::System, 1);
  EXPECT_TRUE(sentinel.tick(t0 + 9999ms, false).empty());
  sentinel.add_samples(CaptureSource::System, 1);
  EXPECT_EQ(sentinel.tick(t0 + 10s, false), std::vector{SentinelAction::recreate(CaptureSource::Mic)});
}

// The verdict is final: neither new samples nor another 490 s bring a further action.
TEST(CaptureSentinel, NothingAfterUnrecoverable) {
  const TimePoint t0 = TimePoint{} + 1000s;
  CaptureSentinel sentinel(t0, true);
  EXPECT_EQ(sentinel.tick(t0 + 10s, false).size(), 1u);
  EXPECT_TRUE(sentinel.is_finished());
  sentinel.add_samples(CaptureSource::Mic, 480);
  EXPECT_TRUE(sentinel.tick(t0 + 500s, false).empty());
}

}  // namespace
}  // namespace pexalo
