#include <gtest/gtest.h>

#include <vector>

#include "base/log.hpp"
#include "services/recording/mixer.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;

const TimePoint kStart = TimePoint{} + 1000s;

TEST(Mixer, WeightsAreSinglePrecision) {
  EXPECT_EQ(mix_sample(1.0f, 1.0f), 1.0f);
  EXPECT_EQ(mix_sample(1.0f, -1.0f), 0.399999976f);
  EXPECT_EQ(mix_sample(0.5f, 0.0f), 0.5f * 0.7f);
}

struct MixCase {
  std::string name;
  size_t mic;
  size_t system;
  bool skip;
  size_t mic_left;
  size_t system_left;
  size_t mixed;  // samples mixed at 44100 Hz
  std::string sync_line;
};

class MixerAlignment : public ::testing::TestWithParam<MixCase> {};

TEST_P(MixerAlignment, TrimsSkipsAndMixes) {
  const MixCase& c = GetParam();
  ScopedLogCapture cap;
  Mixer mixer(kStart);
  std::vector<float> mic(c.mic, 0.5f);
  std::vector<float> sys(c.system, 0.25f);
  std::vector<float> out;
  const auto r = mixer.mix(mic, sys, 44100, out, kStart + 1s);
  EXPECT_EQ(r.skip, c.skip);
  EXPECT_EQ(mic.size(), c.mic_left);
  EXPECT_EQ(sys.size(), c.system_left);
  // 441 samples at 44.1 kHz give 160 at 16 kHz; a partial block is held until the flush.
  EXPECT_EQ(out.size(), c.mixed / 441 * 160);
  mixer.flush_upload(out);
  EXPECT_EQ(out.size(), (c.mixed * 160 + 440) / 441);
  if (!c.sync_line.empty()) {
    EXPECT_TRUE(cap->contains(LogLevel::Warn, c.sync_line));
  }
  if (c.mic > 0 && c.system > 0 && !out.empty()) {
    // A head start comes first, alone; the mix follows.
    EXPECT_EQ(out.front(), c.mic > c.system + 4410 ? 0.5f : c.system > c.mic + 4410 ? 0.25f : mix_sample(0.5f, 0.25f));
    EXPECT_EQ(out.back(), mix_sample(0.5f, 0.25f));
  }
  if (c.system == 0 && !out.empty()) {
    EXPECT_EQ(out.front(), 0.5f);  // alone: unweighted
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MixerAlignment,
    ::testing::Values(MixCase{"mic_alone_a_tenth", 4410, 0, true, 4410, 0, 0, ""},
                      MixCase{"mic_alone_past_a_tenth", 4411, 0, false, 0, 0, 4411, ""},
                      MixCase{"system_alone_past_a_tenth", 0, 5000, false, 0, 0, 5000, ""},
                      MixCase{"mic_head_start_passes_alone", 10000, 5000, false, 0, 0, 10000,
                              "[BUFFER SYNC] Mic buffer ahead by 5000 samples, trimming to stay in sync"},
                      MixCase{"system_head_start_passes_alone", 5000, 10000, false, 0, 0, 10000,
                              "[BUFFER SYNC] System buffer ahead by 5000 samples, trimming to stay in sync"},
                      MixCase{"within_a_tenth_kept", 9000, 5000, false, 4000, 0, 5000, ""},
                      MixCase{"both_empty", 0, 0, false, 0, 0, 0, ""}),
    [](const ::testing::TestParamInfo<MixCase>& info) { return info.param.name; });

TEST(Mixer, AloneAtAFortyFourKiloHertzGivesTheConvertedLength) {
  Mixer mixer(kStart);
  std::vector<float> mic(4411, 0.1f), sys, out;
  const auto r = mixer.mix(mic, sys, 44100, out, kStart);
  EXPECT_EQ(out.size(), 1600u);  // ten blocks of 441; the last sample waits for the next batch
  EXPECT_EQ(r.appended, 1600u);
  mixer.flush_upload(out);
  EXPECT_EQ(out.size(), 1601u);
}

// A ramp mixed in batches of a given size (the microphone alone, so it passes unweighted) and
// flushed at the end: every output sample is the ramp at its exact position on the 16 kHz time
// line, none is repeated at a batch's end.
struct ContinuityCase {
  uint32_t rate;
  size_t batch;
};

TEST(Mixer, ConversionTo16kHzIsContinuousAcrossBatches) {
  const std::vector<ContinuityCase> cases = {{48000, 4801}, {48000, 4802}, {48000, 4803}, {44100, 4411},
                                             {44100, 4851}, {96000, 9601}};
  for (const auto& c : cases) {
    Mixer mixer(kStart);
    std::vector<float> out, none;
    const size_t batches = 7;
    size_t appended = 0;
    for (size_t b = 0; b < batches; ++b) {
      std::vector<float> mic(c.batch);
      for (size_t i = 0; i < c.batch; ++i) mic[i] = static_cast<float>(b * c.batch + i);
      appended += mixer.mix(mic, none, c.rate, out, kStart).appended;
    }
    EXPECT_EQ(appended, out.size());
    mixer.flush_upload(out);
    const uint64_t total = batches * c.batch;
    ASSERT_EQ(out.size(), (total * 16000 + c.rate - 1) / c.rate) << c.rate << " Hz, batches of " << c.batch;
    for (uint64_t j = 0; j < out.size(); ++j) {
      ASSERT_EQ(out[j], static_cast<float>(j * c.rate / 16000)) << c.rate << " Hz, batches of " << c.batch << ", " << j;
    }
  }
}

TEST(Mixer, ARateChangeEndsTheStreamAtTheOldRate) {
  Mixer mixer(kStart);
  std::vector<float> out;
  const std::vector<float> old_audio = {1.0f, 2.0f, 3.0f, 4.0f};  // one block of 3 and one held sample
  EXPECT_EQ(mixer.append_upload(old_audio, 48000, out), 1u);
  // 44.1 kHz audio does not complete the held 48 kHz block: the held sample is converted first.
  const std::vector<float> new_audio(441, 9.0f);
  EXPECT_EQ(mixer.append_upload(new_audio, 44100, out), 161u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 3), (std::vector<float>{1.0f, 4.0f, 9.0f}));
  EXPECT_EQ(out.size(), 162u);
}

// Two sources that take turns delivering late, as capture threads do on a busy machine: every
// sample is mixed with its own partner and none is dropped; one that stops delivering is waited
// for up to a second, then the other passes alone; what is staged at the end is mixed too.
TEST(Mixer, ASourceDeliveringLateIsWaitedForAndNothingIsDropped) {
  ScopedLogCapture cap;
  Mixer mixer(kStart);
  std::vector<float> mic, sys, out;
  auto deliver = [&](size_t to_mic, size_t to_sys) {
    mic.insert(mic.end(), to_mic, 1.0f);
    sys.insert(sys.end(), to_sys, 0.0f);
    return mixer.mix(mic, sys, 48000, out, kStart);
  };
  deliver(4800, 4800);
  for (int round = 0; round < 10; ++round) {
    deliver(480 + 9600, 480);  // the system's 0.2 s arrive a pass late
    deliver(480, 480 + 9600);  // and then the microphone's
  }
  mixer.flush_upload(out);
  for (const auto& m : cap->messages(LogLevel::Warn)) EXPECT_FALSE(m.starts_with("[BUFFER SYNC]")) << m;
  const size_t frames = 4800 + 10 * 10560;
  ASSERT_EQ(out.size(), frames / 3);  // 48 kHz to 16 kHz
  for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], mix_sample(1.0f, 0.0f), 1e-4f) << "sample " << i;

  // The system audio stops: the microphone waits up to a second of its own, then passes alone.
  deliver(4800, 4800);
  const size_t paired = out.size();
  EXPECT_FALSE(deliver(48000 - 4800, 0).skip);
  EXPECT_EQ(out.size(), paired);
  deliver(4801, 0);
  EXPECT_TRUE(mic.empty());
  EXPECT_NEAR(out.back(), 1.0f, 1e-4f);

  // Staged audio at the end is mixed, and the surplus passes alone.
  deliver(100, 300);
  EXPECT_EQ(sys.size(), 200u);
  mixer.mix_remaining(mic, sys, 48000, out);
  mixer.flush_upload(out);
  EXPECT_TRUE(mic.empty());
  EXPECT_TRUE(sys.empty());
  EXPECT_EQ(out.size(), frames / 3 + (4800 + 48001 + 300 + 2) / 3);
}

TEST(Mixer, LevelIsRmsClampedAndSpaced) {
  Mixer mixer(kStart);
  std::vector<float> out;
  auto batch = [&](float value, TimePoint at) {
    std::vector<float> mic(4801, value), sys;  // alone and past a tenth of a second
    return mixer.mix(mic, sys, 48000, out, at).level;
  };
  EXPECT_EQ(batch(0.5f, kStart + 33ms), std::optional<float>(0.5f));
  EXPECT_EQ(batch(0.5f, kStart + 65ms), std::nullopt);  // 32 ms after the last event
  EXPECT_EQ(batch(2.0f, kStart + 66ms), std::optional<float>(1.0f));
}

TEST(Mixer, SilenceWarnsOnceAtThirtySecondsOfAudioAndRecovers) {
  ScopedLogCapture cap;
  Mixer mixer(kStart);
  std::vector<float> out;
  int warnings = 0, recoveries = 0;
  // Both sources, 480 samples each at 48 kHz: 10 ms of audio per batch.
  auto quiet_batch = [&](float value) {
    std::vector<float> mic(480, value), sys(480, value);
    const auto r = mixer.mix(mic, sys, 48000, out, kStart);
    warnings += r.silence_warning;
    recoveries += r.silence_recovered;
  };
  for (int i = 0; i < 2999; ++i) quiet_batch(0.0f);
  EXPECT_EQ(warnings, 0);
  quiet_batch(-0.0005f);
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(cap->contains(LogLevel::Warn,
                            "[SILENCE DETECTOR] Capture has been below 0.001 (~-60 dBFS) for 30s - audio input "
                            "appears muted or blocked"));
  for (int i = 0; i < 500; ++i) quiet_batch(0.0f);
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(recoveries, 0);
  quiet_batch(0.0011f);
  EXPECT_EQ(recoveries, 1);
  EXPECT_EQ(mixer.silent_for(), Duration::zero());
  EXPECT_TRUE(cap->contains(LogLevel::Info, "[SILENCE DETECTOR] Significant audio resumed after silence warning"));
}

TEST(Mixer, ExactlyTheThresholdIsQuiet) {
  Mixer mixer(kStart);
  std::vector<float> out, none;
  std::vector<float> at(4801, 0.001f);  // alone, so it passes unweighted
  mixer.mix(at, none, 48000, out, kStart);
  EXPECT_EQ(mixer.silent_for(), std::chrono::round<Duration>(std::chrono::duration<double>(4801.0 / 48000.0)));
  std::vector<float> above(4801, -0.0011f);
  mixer.mix(above, none, 48000, out, kStart);
  EXPECT_EQ(mixer.silent_for(), Duration::zero());
}

TEST(Mixer, SilenceCountsAudioTimeToTheExactThreshold) {
  Mixer mixer(kStart);
  std::vector<float> out;
  int warnings = 0;
  // Both sources, 480 samples each at 48 kHz: 10 ms of audio per batch, 3000 batches = 30 s.
  for (int i = 0; i < 3000; ++i) {
    std::vector<float> mic(480, 0.0f), sys(480, 0.0f);
    const auto r = mixer.mix(mic, sys, 48000, out, kStart);
    warnings += r.silence_warning;
    if (i == 2998) {
      EXPECT_EQ(warnings, 0);
      EXPECT_EQ(mixer.silent_for(), 29990ms);
    }
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(mixer.silent_for(), 30s);
}

TEST(Mixer, CommonMixingRate) {
  EXPECT_EQ(common_mixing_rate(16000, 48000), 48000u);
  EXPECT_EQ(common_mixing_rate(8000, 44100), 44100u);
  EXPECT_EQ(common_mixing_rate(96000, 48000), 96000u);
  EXPECT_EQ(common_mixing_rate(16000, 16000), 44100u);
}

}  // namespace
}  // namespace pexalo
