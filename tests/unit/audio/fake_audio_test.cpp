// The fake audio layer's scripted signals: later recording tests rely on exactly these buffers.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/fake/fake_audio.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;

// Copies what a stream delivers, because the spans passed to the callback do not own their
// samples.
struct Recorder {
  std::vector<std::vector<float>> buffers;
  std::vector<std::string> errors;
};

// Returns null if no device has that name or the build fails. The callbacks keep a reference to
// rec, so it must be declared before the stream and outlive it.
std::unique_ptr<PlatformAudioStream> build(FakeAudioBackend& backend, const std::string& name, Recorder& rec,
                                           StreamConfig config = {1, 48000, 480}) {
  auto devices = backend.default_host().devices();
  for (auto& d : *devices) {
    if (*d->name() != name) continue;
    auto s = d->build_input_stream(
        config, InputCallback<float>([&rec](std::span<const float> b) { rec.buffers.emplace_back(b.begin(), b.end()); }),
        [&rec](const std::string& e) { rec.errors.push_back(e); });
    return s ? std::move(*s) : nullptr;
  }
  return nullptr;
}

TEST(FakeAudioTest, ScriptedSignalIsDeliveredInOrder) {
  FakeAudioBackend backend;
  FakeDeviceSpec device;
  device.name = "Mic";
  // Gaps take up pumped frames without delivering any, and errors take none. The last tone lies
  // behind the loss and is never reached.
  device.signal = {FakeSegment::tone(1000.0, 0.5f, 100), FakeSegment::gap(50), FakeSegment::error("glitch"),
                 FakeSegment::silence(30), FakeSegment::loss(), FakeSegment::tone(440.0)};
  backend.default_host().add_device(device);
  Recorder rec;
  auto stream = build(backend, "Mic", rec);
  ASSERT_TRUE(stream);
  // Nothing of the script may be used up here, or the first buffer below would not start at frame
  // 0.
  EXPECT_EQ(backend.pump("Mic", 100), 0u);  // built, not playing yet
  ASSERT_TRUE(stream->play());

  backend.pump("Mic", 60);   // 60 frames of tone
  backend.pump("Mic", 100);  // 40 of tone, a gap of 50, the error, then 10 of silence
  // The second pump covers 40 + 50 + 10 = 100 frames but gives two buffers, since the gap splits
  // the delivery.
  ASSERT_EQ(rec.buffers.size(), 3u);
  EXPECT_EQ(rec.buffers[0].size(), 60u);
  // Frame 12 is a quarter period of 1000 Hz at 48 kHz, the peak of the tone.
  EXPECT_FLOAT_EQ(rec.buffers[0][12], static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * 12 / 48000.0)));
  EXPECT_EQ(rec.buffers[1].size(), 40u);
  // The phase runs on across pumps: this buffer starts at frame 60, not at 0.
  EXPECT_FLOAT_EQ(rec.buffers[1][0], static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * 60 / 48000.0)));
  EXPECT_EQ(rec.buffers[2], std::vector<float>(10, 0.0f));
  EXPECT_EQ(rec.errors, (std::vector<std::string>{"glitch"}));

  backend.pump("Mic", 100);  // 20 of silence, then the device is lost
  EXPECT_EQ(rec.buffers.back(), std::vector<float>(20, 0.0f));
  EXPECT_EQ(rec.errors.back(), kFakeDeviceLossText);
  const auto info = backend.streams().at(0);
  EXPECT_TRUE(info.lost);
  EXPECT_EQ(info.state, FakeStreamState::Paused);
  // 60 + 40 + 10 + 20 frames; the gap of 50 is not counted.
  EXPECT_EQ(info.frames_delivered, 130u);
  EXPECT_EQ(backend.pump("Mic", 100), 0u);
  // A lost stream cannot be started again.
  EXPECT_FALSE(stream->play().has_value());

  // Destroying the stream releases it, but its record stays at the same index.
  stream.reset();
  EXPECT_EQ(backend.streams().at(0).state, FakeStreamState::Released);
}

TEST(FakeAudioTest, IntegerStreamsGetConvertedSamples) {
  FakeAudioBackend backend;
  FakeDeviceSpec device;
  device.name = "Line";
  device.signal = {FakeSegment::tone(12000.0, 1.0f)};  // quarter-period steps: 0, 1, 0, -1
  backend.default_host().add_device(device);
  std::vector<int16_t> got;
  auto d = backend.default_host().default_input_device();
  ASSERT_TRUE(d);
  auto s = d->build_input_stream({2, 48000, std::nullopt},
                                 InputCallback<int16_t>([&](std::span<const int16_t> b) { got.assign(b.begin(), b.end()); }),
                                 [](const std::string&) {});
  ASSERT_TRUE(s);
  ASSERT_TRUE((*s)->play());
  backend.pump("Line", 4);
  // Four frames give eight samples because the mono signal is copied to both channels. The
  // negative peak is -32767, not -32768.
  EXPECT_EQ(got, (std::vector<int16_t>{0, 0, 32767, 32767, 0, 0, -32767, -32767}));
  EXPECT_EQ(backend.streams().at(0).sample_type, SampleFormat::I16);
}

TEST(FakeAudioTest, PacedDeliveryFollowsTheClock) {
  FakeAudioBackend backend;
  ManualClock clock;
  // From here on the clock drives delivery, without calls to pump().
  backend.set_paced(&clock);
  FakeDeviceSpec device;
  device.name = "Mic";
  backend.default_host().add_device(device);
  Recorder rec;
  auto stream = build(backend, "Mic", rec, {1, 48000, 480});  // 10 ms buffers
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->play());
  // Time is advanced only once the stream waits on the clock, so that the full 95 ms count for it.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  // Nine whole buffers of 10 ms fit, 4320 frames; the remaining 5 ms deliver nothing.
  clock.advance(95ms);
  EXPECT_TRUE(backend.wait_for_streams([](const auto& s) { return s.at(0).frames_delivered == 9 * 480; }));
  // Waits until delivery is idle again, so a tenth buffer sent by mistake would show in the next
  // check.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  EXPECT_EQ(backend.streams().at(0).frames_delivered, 9u * 480u);
  ASSERT_TRUE(stream->pause());
  // Enough time for ten more buffers if the pause had no effect.
  clock.advance(100ms);
  EXPECT_EQ(backend.streams().at(0).frames_delivered, 9u * 480u);
}

TEST(FakeAudioTest, SystemAudioBuildsCanBeRefused) {
  FakeAudioBackend backend;
  backend.add_standard_devices();
  backend.set_system_audio_denied(true);
  auto source = backend.system_audio_host().default_input_device();
  // The refusal does not hide the device; only building a stream on it fails.
  ASSERT_TRUE(source);
  auto s = source->build_input_stream({2, 48000, std::nullopt}, InputCallback<float>([](std::span<const float>) {}),
                                      [](const std::string&) {});
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(), kFakeSystemAudioDeniedText);
  // The same device object builds once the refusal is lifted, so the setting is looked up at each
  // build.
  backend.set_system_audio_denied(false);
  EXPECT_TRUE(source->build_input_stream({2, 48000, std::nullopt}, InputCallback<float>([](std::span<const float>) {}),
                                         [](const std::string&) {}));
}

}  // namespace
}  // namespace pexalo
