/*
 * Covers the way from raw capture buffers to mono float chunks, and the callback that handles
 * stream errors. The first tests check sample scaling and down-mixing alone; the callback tests
 * then push buffers through make_data_callback and read the results from a SampleBroadcast
 * subscriber, the statistics and the captured log. A manual clock drives the timing figures, so
 * the expected log lines are exact.
 */
#include <gtest/gtest.h>

#include <climits>

#include "audio/conversion.hpp"
#include "base/log.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;

TEST(SampleConversionTest, IntegerFormatsScaleToUnitRange) {
  EXPECT_EQ(sample_to_f32(int8_t{-128}), -1.0f);
  EXPECT_EQ(sample_to_f32(int8_t{127}), 127.0f / 128.0f);
  EXPECT_EQ(sample_to_f32(int8_t{0}), 0.0f);
  EXPECT_EQ(sample_to_f32(int16_t{-32768}), -1.0f);
  EXPECT_EQ(sample_to_f32(int16_t{32767}), 32767.0f / 32768.0f);
  EXPECT_EQ(sample_to_f32(int16_t{1}), 1.0f / 32768.0f);
  EXPECT_EQ(sample_to_f32(int32_t{INT32_MIN}), -1.0f);
  // The largest I32 rounds to 2^31 in single precision first.
  EXPECT_EQ(sample_to_f32(int32_t{INT32_MAX}), 1.0f);
  // 65536 / 2^31 is 2^-15, a power of two, so the comparison can be exact.
  EXPECT_EQ(sample_to_f32(int32_t{65536}), 65536.0f / 2147483648.0f);
  EXPECT_EQ(sample_to_f32(0.3f), 0.3f);
}

// Interleaved input, its channel count and the mono samples expected from it.
struct MonoCase {
  std::vector<float> in;
  uint16_t channels;
  std::vector<float> out;
};

TEST(MonoDownMixTest, GroupsOfChannelsAreAveraged) {
  // A short last group is still divided by the full channel count: with four channels, the
  // trailing {0.5, 0.5} gives 1.0 / 4 = 0.25.
  const std::vector<MonoCase> cases = {
      {{}, 2, {}},
      {{0.1f, -0.2f, 0.3f}, 1, {0.1f, -0.2f, 0.3f}},
      {{0.5f, 0.25f, -1.0f, 1.0f}, 2, {0.375f, 0.0f}},
      // a stereo buffer of 5 samples: the last mono sample is the fifth divided by 2
      {{0.5f, 0.25f, -1.0f, 1.0f, 0.5f}, 2, {0.375f, 0.0f, 0.25f}},
      {{0.3f, 0.3f, 0.3f, 0.6f, 0.0f, 0.0f, 0.9f}, 3, {(0.3f + 0.3f + 0.3f) / 3.0f, 0.2f, 0.3f}},
      {{1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0.5f}, 4, {0.5f, 0.25f}},
      {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 5, {0.5f}},
      {{0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f}, 6, {((((0.6f + 0.6f) + 0.6f) + 0.6f) + 0.6f + 0.6f) / 6.0f, 0.3f}},
  };
  for (const auto& c : cases) {
    const auto out = audio_to_mono(c.in, c.channels);
    // Must stop the test on a mismatch, because the loop below indexes both vectors by out.size().
    ASSERT_EQ(out.size(), c.out.size()) << c.in.size() << " samples, " << c.channels << " channels";
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_FLOAT_EQ(out[i], c.out[i]) << "sample " << i << " of " << c.in.size() << "/" << c.channels;
    }
  }
}

TEST(MonoDownMixTest, IntegerPathMatchesConvertThenMix) {
  std::vector<int16_t> raw;
  // Spreads values over the whole int16 range: i = 0 gives -32768, i = 1 gives -24849. With 1001
  // samples, every channel count from 2 to 6 leaves an incomplete last group.
  for (int i = 0; i < 1001; ++i) raw.push_back(static_cast<int16_t>((i * 7919) % 65536 - 32768));
  for (uint16_t ch = 1; ch <= 6; ++ch) {
    std::vector<float> converted;
    for (auto x : raw) converted.push_back(sample_to_f32(x));
    const auto expected = ch == 1 ? converted : audio_to_mono(converted, ch);
    // Compares floats exactly, so the direct path has to add and divide in the same order as
    // converting first.
    EXPECT_EQ(to_mono_f32<int16_t>(raw, ch), expected) << ch << " channels";
  }
}

// The clock is declared before the sender because the sender is constructed with it. Callbacks get
// pointers to clock and stats, so the fixture has to outlive them.
struct CallbackFixture {
  ManualClock clock;
  CaptureStatistics stats;
  std::shared_ptr<SampleBroadcast> sender = std::make_shared<SampleBroadcast>(16, clock);

  // Dereferences the result unchecked, so it is only for formats that yield a callback.
  // Unsupported formats call make_data_callback directly.
  InputDataCallback make(SampleFormat format, uint16_t channels, bool is_mic, uint32_t rate = 48000) {
    return *make_data_callback({format, sender, rate, channels, is_mic, &clock, &stats});
  }
};

TEST(DataCallbackTest, PublishesMonoFloatBuffersToSubscribers) {
  CallbackFixture f;
  // std::get throws if the variant holds another type, so these lines also check that the sample
  // type follows the format.
  auto i16 = std::get<InputCallback<int16_t>>(f.make(SampleFormat::I16, 2, false));
  auto f32 = std::get<InputCallback<float>>(f.make(SampleFormat::F32, 1, true));
  auto i8 = std::get<InputCallback<int8_t>>(f.make(SampleFormat::I8, 3, false));
  auto i32 = std::get<InputCallback<int32_t>>(f.make(SampleFormat::I32, 1, false));
  EXPECT_FALSE(make_data_callback({SampleFormat::F64, f.sender, 48000, 1, false, &f.clock, &f.stats}).has_value());
  EXPECT_FALSE(make_data_callback({SampleFormat::U16, f.sender, 48000, 1, false, &f.clock, &f.stats}).has_value());

  // Nobody subscribed yet: dropped.
  const std::vector<int16_t> early = {100, 100};
  i16(early);

  auto rx = f.sender->subscribe();
  // Pairs give (-1 + 0) / 2 = -0.5 and (0.5 + 0.5) / 2 = 0.5; the lone 8192 is 0.25, halved to
  // 0.125.
  const std::vector<int16_t> stereo = {-32768, 0, 16384, 16384, 8192};
  i16(stereo);
  const std::vector<float> mono = {0.25f, -0.5f};
  f32(mono);
  // An empty buffer is published too and arrives as an empty item.
  i32(std::span<const int32_t>());
  // The first group sums to -1 + 0.5 + 0.5 = 0; the lone 32 is 0.25, divided by 3.
  const std::vector<int8_t> three = {-128, 64, 64, 32};
  i8(three);

  // Takes the next item, so the calls must follow the order in which the callbacks ran. The early
  // buffer must not show up first.
  auto expect_item = [&](std::vector<float> want) {
    auto r = rx.try_recv();
    ASSERT_EQ(r.status, BroadcastStatus::Item);
    EXPECT_EQ(*r.item, want);
  };
  expect_item({-0.5f, 0.5f, 0.125f});
  expect_item({0.25f, -0.5f});
  expect_item({});
  expect_item({0.0f, 0.25f / 3.0f});
  EXPECT_EQ(rx.try_recv().status, BroadcastStatus::Timeout);
}

TEST(DataCallbackTest, MicrophoneSendErrorsAreRationed) {
  CallbackFixture f;
  ScopedLogCapture cap;
  auto mic = std::get<InputCallback<float>>(f.make(SampleFormat::F32, 1, true));
  auto other = std::get<InputCallback<float>>(f.make(SampleFormat::F32, 1, false));
  const std::vector<float> buf(480, 0.1f);
  // No one subscribes in this test, so each of the 250 sends fails.
  for (int i = 0; i < 250; ++i) mic(buf);
  other(buf);

  std::vector<std::string> expected;
  // The first ten failures are logged one by one, after that only each hundredth, which makes
  // twelve lines for 250 failures.
  for (int e : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100, 200}) {
    expected.push_back(fmt::format("[MIC SEND ERROR #{}] Failed to send chunk: {}", e, kNoReceiverText));
  }
  EXPECT_EQ(cap->messages(LogLevel::Warn), expected);
  // The counter includes the failures that were not logged, but not the one from the other stream,
  // which leaves only a debug line.
  EXPECT_EQ(f.stats.mic_send_errors.load(), 250u);
  EXPECT_EQ(cap->messages(LogLevel::Debug, "pexalo::audio::audio_processing").back(),
            fmt::format("Audio channel closed: {}", kNoReceiverText));
  EXPECT_TRUE(cap->contains(LogLevel::Debug, "Received audio chunk: 480 samples"));
}

TEST(DataCallbackTest, StatisticsLinesAreRationed) {
  CallbackFixture f;
  ScopedLogCapture cap(LogLevel::Info);
  // The subscriber has to stay alive: it makes the sends succeed and is the one receiver named in
  // the log line.
  auto rx = f.sender->subscribe();
  auto mic = std::get<InputCallback<float>>(f.make(SampleFormat::F32, 1, true));
  auto system = std::get<InputCallback<float>>(f.make(SampleFormat::F32, 2, false));
  const std::vector<float> mono(480, 0.1f);
  for (int i = 0; i < 500; ++i) {
    mic(mono);
    // Time moves after each buffer, so the first callback has no interval. The sum of 4990 ms is
    // divided by all 500 callbacks, and the ratio is expected over average: 10000 / 9980 =
    // 100.20%.
    f.clock.advance(10ms);
    (void)rx.try_recv();
  }
  // 500 buffers, 499 intervals of 10 ms: average 9980 us against 10000 us expected.
  EXPECT_EQ(cap->messages(LogLevel::Info),
            (std::vector<std::string>{
                "[MIC CALLBACK TIMING] Callback #500: avg interval 9980us (expected 10000us based on 480 samples @ "
                "48000Hz), ratio: 100.20%",
                "[MIC SEND] Sent 500 chunks (240000 samples, ~5.0s @ 48000Hz), 1 receivers, 0 errors"}));
  EXPECT_EQ(f.stats.raw_sample_count.load(), 240000u);

  // Raw samples of every F32 stream count towards the 480000 line, crossed once.
  const std::vector<float> stereo(240000, 0.0f);
  system(stereo);
  // The stereo buffer brought the total from 240000 to exactly 480000, counted before down-mixing.
  // These ten samples pass the mark and must not log it again.
  system(std::span<const float>(stereo).subspan(0, 10));
  EXPECT_TRUE(cap->contains(LogLevel::Info,
                            "[RAW AUDIO] Total raw samples: 480000, last chunk: 240000 samples, configured channels: 2"));
  // Two microphone lines and one raw-audio line.
  EXPECT_EQ(cap->messages(LogLevel::Info).size(), 3u);
  EXPECT_EQ(f.stats.callback_count.load(), 500u);  // only microphone buffers are timed
}

// One error text with the flag values expected afterwards and the complete log output in order.
struct ErrorCase {
  std::string text;
  bool disconnected;
  bool running;
  std::vector<std::pair<LogLevel, std::string>> lines;
};

TEST(StreamErrorCallbackTest, ClassifiesErrorTexts) {
  const std::string dev = "Studio Mic (input)";
  // Three outcomes are told apart: a lost device sets only the disconnected flag, a denied
  // permission clears only the running flag, and other texts are just logged. The denial is found
  // in any letter case, while near misses such as "Device is no longer valid" count as ordinary
  // errors.
  const std::vector<ErrorCase> cases = {
      {"The requested device is no longer available. For example, it has been unplugged.", true, true,
       {{LogLevel::Warn, "audio device Studio Mic (input) disconnected. marking for device switch."}}},
      {"Access denied", false, false,
       {{LogLevel::Error, "Permission denied for audio device Studio Mic (input). Please check microphone permissions."}}},
      {"backend: PERMISSION DENIED by policy", false, false,
       {{LogLevel::Error, "Permission denied for audio device Studio Mic (input). Please check microphone permissions."}}},
      {"stream error: Access Denied", false, false,
       {{LogLevel::Error, "Permission denied for audio device Studio Mic (input). Please check microphone permissions."}}},
      {"the device is no longer valid", true, true,
       {{LogLevel::Error, "an error occurred on the audio stream: the device is no longer valid"},
        {LogLevel::Warn, "audio device disconnected. marking for device switch."}}},
      {"Device is no longer valid", false, true,
       {{LogLevel::Error, "an error occurred on the audio stream: Device is no longer valid"}}},
      {"the requested device is no longer available", false, true,
       {{LogLevel::Error, "an error occurred on the audio stream: the requested device is no longer available"}}},
      {"buffer overrun", false, true, {{LogLevel::Error, "an error occurred on the audio stream: buffer overrun"}}},
  };
  for (const auto& c : cases) {
    // A new capture and new flags for each case keep one text's effects out of the next.
    ScopedLogCapture cap;
    auto disconnected = std::make_shared<std::atomic<bool>>(false);
    auto running = std::make_shared<std::atomic<bool>>(true);
    auto cb = make_stream_error_callback(dev, disconnected, running);
    cb(c.text);
    EXPECT_EQ(disconnected->load(), c.disconnected) << c.text;
    EXPECT_EQ(running->load(), c.running) << c.text;
    std::vector<std::pair<LogLevel, std::string>> lines;
    // Collects the records of all levels, so an extra or reordered line fails as well.
    for (const auto& r : cap.sink().records()) lines.emplace_back(r.level, r.message);
    EXPECT_EQ(lines, c.lines) << c.text;
  }

  // The run flag is only reached while its owner keeps it.
  auto disconnected = std::make_shared<std::atomic<bool>>(false);
  auto running = std::make_shared<std::atomic<bool>>(true);
  auto cb = make_stream_error_callback(dev, disconnected, running);
  // A denial would normally clear this flag. With the test's pointer gone the call must still
  // return, and must not mark the device as disconnected instead.
  running.reset();
  cb("Access denied");
  EXPECT_FALSE(disconnected->load());
}

}  // namespace
}  // namespace pexalo
