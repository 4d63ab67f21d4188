/*
 * Drives a ProcessingLoop by hand, one run_pass() at a time, over a fake audio backend and a
 * manual clock, and compares the mixed 16 kHz samples, the chunks, the log lines and the device
 * state exactly. The fixture opens a microphone and a system stream; make_loop() subscribes to
 * them and keeps the receiving end of the chunk channel. A test then pumps buffers, runs passes,
 * and looks at the loop's buffers or, after finish(), at the chunks. Streams, loop and test share
 * the running flag and the AppState, through which stops, pauses and device switches are asked
 * for. Clock time comes from explicit advances, from auto-advance or from a ClockTicker.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/resample.hpp"
#include "base/log.hpp"
#include "platform/fake/fake_audio.hpp"
#include "platform/fake/fake_shell.hpp"
#include "services/recording/processing_loop.hpp"
#include "support/recording_fakes.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;
using testing_support::RecordingCaptureReporter;
using testing_support::RecordingFailedChunkSink;
using testing_support::RecordingTeardown;

// Moves a manual clock along while a thread waits on it, so that waits with a deadline end
// without the test thread doing anything.
class ClockTicker {
 public:
  // The clock is captured by reference and must outlive the ticker. In the tests the ticker is a
  // local variable and the clock a fixture member, which holds that order.
  explicit ClockTicker(ManualClock& clock)
      : thread_([this, &clock] {
          while (!stop_.load()) {
            // Time moves only while somebody waits on the clock, so the seconds a test counts
            // between passes stay those it advanced itself. A 100 ms wait takes about a hundred of
            // these steps.
            if (clock.waiters() > 0) clock.advance(1ms);
            std::this_thread::sleep_for(100us);
          }
        }) {}
  // The flag has to be set before the join, since the thread leaves its loop on nothing else.
  ~ClockTicker() {
    stop_.store(true);
    thread_.join();
  }

 private:
  // Declared before thread_ because members are initialised in declaration order: the thread
  // starts reading this flag as soon as it is constructed.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Both names serve as keys: the streams are opened, pumped and looked up by them, so they must
// match the standard devices of the fake backend.
constexpr std::string_view kMic = "Fake Microphone";
constexpr std::string_view kSystem = "Fake System Audio";

// The standard fake signals: 0.5 × sin(2π f n / 48000), 440 Hz microphone, 1000 Hz system audio.
float tone(double hz, uint64_t n) {
  // Calculated in double and narrowed once at the end, because the tests compare samples for exact
  // equality. For example, 1000 Hz at n = 12 is a quarter of a period, so the result is 0.5.
  return static_cast<float>(0.5f * std::sin(2.0 * std::numbers::pi * hz * (static_cast<double>(n) / 48000.0)));
}

class ProcessingLoopTest : public ::testing::Test {
 protected:
  // The devices have to be in the backend before a stream can be opened on them. The recording is
  // marked as running here, so a loop made by a test finds it already under way.
  ProcessingLoopTest() {
    backend.add_standard_devices();
    mic = open(AudioDevice{std::string(kMic), DeviceType::Input});
    system = open(AudioDevice{std::string(kSystem), DeviceType::Output});
    {
      auto rs = state->recording_state->write();
      rs->is_recording = true;
    }
  }

  // A stream that fails to open is recorded as a test failure with its error and comes back as
  // null. The stream shares the fixture's running flag and clock with the loop.
  std::shared_ptr<AudioStream> open(AudioDevice device) {
    auto s = AudioStream::from_device(backend, std::make_shared<AudioDevice>(std::move(device)), running, clock);
    EXPECT_TRUE(s.has_value()) << s.error();
    return s.value_or(nullptr);
  }

  // Uses whatever streams mic and system hold at the time of the call, so a test that wants
  // another device must replace them first. It also replaces rx, which means chunks() reads from
  // the loop made last.
  std::unique_ptr<ProcessingLoop> make_loop(CancellationToken process_ending = {}) {
    auto [tx, r] = make_chunk_channel(clock);
    rx = std::move(r);
    ProcessingLoopInputs in;
    in.shell = &shell;
    in.state = state;
    in.backend = &backend;
    in.clock = &clock;
    in.failed_chunks = sink;
    in.teardown = teardown;
    in.reporter = reporter;
    in.mic_stream = mic;
    in.system_stream = system;
    // The subscription is made here, so tests pump their buffers after make_loop() for the loop to
    // receive them.
    in.mic_receiver = mic->subscribe();
    in.system_receiver = system->subscribe();
    in.pipeline_running = running;
    // The sender moves into the loop and the fixture keeps none, which is what lets rx report
    // Closed once the loop has let go of it.
    in.chunk_tx = std::move(tx);
    in.mic_rate = mic->sample_rate();
    in.system_rate = system->sample_rate();
    // With the standard devices all three rates are 48000. With the 16000 Hz microphone of
    // SwitchingTest the mixing rate is still 48000, so the system audio keeps its rate.
    in.mixing_rate = common_mixing_rate(in.mic_rate, in.system_rate);
    in.session_epoch = 3;
    in.process_ending = std::move(process_ending);
    auto loop = std::make_unique<ProcessingLoop>(std::move(in));
    loop->start();
    return loop;
  }

  // Takes what is queued now, in order and without waiting. The chunks are moved out, so a second
  // call returns just those that arrived since.
  std::vector<AudioChunk> chunks() {
    std::vector<AudioChunk> out;
    while (auto r = rx.try_recv()) out.push_back(std::move(*r.item));
    return out;
  }

  FakeStreamInfo stream_info(std::string_view device) {
    FakeStreamInfo found;
    // There is no early exit, so when a device has several streams the last one in the backend's
    // list is returned. Without a match the result is a default FakeStreamInfo.
    for (auto& s : backend.streams()) {
      if (s.device == device) found = s;
    }
    return found;
  }

  void set_paused(bool paused) { state->recording_state->write()->is_paused = paused; }

  // The loop gets plain pointers to the backend, the clock and the shell. They outlive it because
  // tests hold the loop as a local variable, and as the first members they are also destroyed
  // after the streams below.
  FakeAudioBackend backend;
  ManualClock clock;
  FakeShell shell;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  // Storing false here is how a test plays the stop of a recording: the next pass then returns
  // Ended.
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<RecordingFailedChunkSink> sink = std::make_shared<RecordingFailedChunkSink>();
  std::shared_ptr<RecordingTeardown> teardown = std::make_shared<RecordingTeardown>();
  std::shared_ptr<RecordingCaptureReporter> reporter = std::make_shared<RecordingCaptureReporter>();
  std::shared_ptr<AudioStream> mic;
  std::shared_ptr<AudioStream> system;
  ChunkReceiver rx;
};

// Eleven buffers per source and pass (10 ms each by default): the loop takes them all without
// waiting.
void pump_pass(FakeAudioBackend& backend, uint64_t frames = 480) {
  // With 480 frames a call gives each source 5280 frames, 110 ms at 48 kHz, which become 1760
  // samples at 16 kHz.
  for (int i = 0; i < 11; ++i) {
    backend.pump(kMic, frames);
    backend.pump(kSystem, frames);
  }
}

// Buffers of this many frames per source; a pass's 11 buffers need not be a whole number of
// 48 kHz -> 16 kHz conversion blocks.
class ProcessingLoopSixtyFiveSeconds : public ProcessingLoopTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(ProcessingLoopSixtyFiveSeconds, GiveTwoChunksAndAFinalOneOfTheWeightedMix) {
  const uint64_t batch = GetParam();
  clock.set_auto_advance(true);
  auto loop = make_loop();
  // Rounded up to whole passes. Batches of 480 need 591 passes (3120480 frames) and batches of 437
  // need 650 (3124550 frames).
  const uint64_t passes = (65 * 48000 + 11 * batch - 1) / (11 * batch);  // at least 65 s
  for (uint64_t i = 0; i < passes; ++i) {
    // The capture delivers in real time: the buffers' own duration passes before they are there.
    clock.advance(std::chrono::microseconds(11 * batch * 1'000'000 / 48000));
    pump_pass(backend, batch);
    ASSERT_EQ(loop->run_pass(), ProcessingLoop::PassResult::Continue);
  }
  running->store(false);
  EXPECT_EQ(loop->run_pass(), ProcessingLoop::PassResult::Ended);
  // The chunks are read after finish(), when the remaining samples have gone out as the final
  // chunk and the channel is closed.
  loop->finish();

  const uint64_t frames = passes * 11 * batch;
  auto got = chunks();
  // A full chunk has 480000 samples, 30 s at 16 kHz. Just over 65 s therefore gives two full
  // chunks and a rest of 80160 samples for batches of 480, or 81517 for batches of 437, where the
  // last two frames still yield a sample.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].samples.size(), 480000u);
  EXPECT_EQ(got[1].samples.size(), 480000u);
  // Every frame is in the chunks: a partial block at the end is converted into the final chunk.
  EXPECT_EQ(got[2].samples.size(), (frames + 2) / 3 - 960000);
  EXPECT_FALSE(got[0].is_final);
  EXPECT_FALSE(got[1].is_final);
  EXPECT_TRUE(got[2].is_final);
  // Runs on across the chunk borders instead of restarting, so a sample lost or repeated between
  // two chunks would put every later comparison out of step.
  uint64_t index = 0;
  for (const auto& chunk : got) {
    EXPECT_EQ(chunk.session_epoch, 3u);
    for (float v : chunk.samples) {
      const uint64_t n = index * 3;  // 48 kHz -> 16 kHz keeps every third sample
      // Exact equality holds only if the expected value is worked out in float with the same
      // weights: 0.7 for the microphone and 0.3 for the system audio.
      ASSERT_EQ(v, tone(440.0, n) * 0.7f + tone(1000.0, n) * 0.3f) << "sample " << index;
      ++index;
    }
  }
  EXPECT_EQ(rx.recv_for(1ms).status, RecvStatus::Closed);
  EXPECT_FALSE(shell.events_named("mic-level").empty());
  EXPECT_TRUE(state->recording_state->read()->last_audio_at.has_value());
}

// 480 frames: whole blocks in every buffer. 437 frames: 4807 per pass, one frame past a whole
// block, and 3124550 in all, two past.
INSTANTIATE_TEST_SUITE_P(Table, ProcessingLoopSixtyFiveSeconds, ::testing::Values(480, 437),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                           return "batches_of_" + std::to_string(info.param);
                         });

// The capture runs while the start waits for the service: eight seconds queue up on each source,
// in buffers of different sizes. The loop takes both backlogs whole, so neither source is ever
// ahead of the other and nothing is trimmed.
TEST_F(ProcessingLoopTest, ABacklogQueuedBeforeTheFirstPassIsMixedWhole) {
  ScopedLogCapture cap;
  clock.set_auto_advance(true);
  auto loop = make_loop();
  // Eight seconds become 128000 samples, well below the 480000 of a full chunk, so all of them are
  // still in the streaming buffer at the end.
  const uint64_t frames = 8 * 48000;
  // Both buffer sizes divide 384000 exactly (1500 buffers of 256, 800 of 480), so the two sources
  // end up with the same number of frames.
  for (uint64_t n = 0; n < frames; n += 256) backend.pump(kMic, 256);
  for (uint64_t n = 0; n < frames; n += 480) backend.pump(kSystem, 480);
  // More passes than the backlog needs: a pass that finds nothing to take also returns Continue.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(loop->run_pass(), ProcessingLoop::PassResult::Continue);
  for (const auto& m : cap->messages(LogLevel::Warn)) EXPECT_FALSE(m.starts_with("[BUFFER SYNC]")) << m;
  // Every frame is mixed and converted.
  EXPECT_EQ(loop->streaming_buffer().size(), frames / 3);
}

TEST_F(ProcessingLoopTest, PauseKeepsTheStreamingBufferAndEmptiesTheStaging) {
  clock.set_auto_advance(true);
  auto loop = make_loop();
  pump_pass(backend, 481);  // 5291 frames mixed: 1763 blocks of three, two frames held
  loop->run_pass();
  backend.pump(kMic, 480);  // a lone source's short batch stays staged
  loop->run_pass();
  ASSERT_EQ(loop->streaming_buffer().size(), 1763u);
  ASSERT_FALSE(loop->mic_staging().empty());

  // The mixed audio is converted to its end: the two held frames give one more sample.
  set_paused(true);
  // Each paused pass sleeps 100 ms on the clock, which the count of five sleeps below relies on.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(loop->run_pass(), ProcessingLoop::PassResult::Continue);
  EXPECT_TRUE(loop->mic_staging().empty());
  EXPECT_TRUE(loop->system_staging().empty());
  // The 480 staged microphone frames are dropped, not mixed; they would have added 160 samples.
  // The one extra sample comes from the two held frames: 5291 / 3 rounded up is 1764.
  const size_t kept = loop->streaming_buffer().size();
  EXPECT_EQ(kept, 1764u);
  // Five paused passes lead to a single pause call per stream, since the streams are paused on
  // entering the pause and then left alone.
  EXPECT_EQ(stream_info(kMic).pause_calls, 1);
  EXPECT_EQ(stream_info(kSystem).pause_calls, 1);
  EXPECT_EQ(stream_info(kMic).state, FakeStreamState::Paused);
  const auto sleeps = clock.sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), Duration(100ms)), 5);

  set_paused(false);
  // This pass sets the streams playing again; the new buffers are pumped after it.
  loop->run_pass();
  EXPECT_EQ(stream_info(kMic).state, FakeStreamState::Playing);
  EXPECT_EQ(stream_info(kSystem).state, FakeStreamState::Playing);
  pump_pass(backend);
  loop->run_pass();
  EXPECT_GT(loop->streaming_buffer().size(), kept);

  // A stop while paused sends the preserved samples as the final chunk.
  set_paused(true);
  loop->run_pass();
  // Read after the paused pass, because entering a pause can add a last sample from held frames.
  const size_t preserved = loop->streaming_buffer().size();
  running->store(false);
  EXPECT_EQ(loop->run_pass(), ProcessingLoop::PassResult::Ended);
  loop->finish();
  auto got = chunks();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].samples.size(), preserved);
  EXPECT_TRUE(got[0].is_final);
}

TEST_F(ProcessingLoopTest, TheProcessEndingEndsTheLoopWithAFinalChunk) {
  clock.set_auto_advance(true);
  CancellationToken ending;
  // The token is passed by value, yet cancelling the test's own copy below ends the loop: copies
  // share their state.
  auto loop = make_loop(ending);
  pump_pass(backend);
  ASSERT_EQ(loop->run_pass(), ProcessingLoop::PassResult::Continue);
  const size_t held = loop->streaming_buffer().size();
  // Without held samples the comparison with the final chunk would prove little. Here one pass
  // leaves 1760.
  ASSERT_GT(held, 0u);
  ending.cancel();
  EXPECT_EQ(loop->run_pass(), ProcessingLoop::PassResult::Ended);
  loop->finish();
  auto got = chunks();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].samples.size(), held);
  EXPECT_TRUE(got[0].is_final);
  EXPECT_TRUE(running->load());  // the recording's own flag is left alone
}

TEST_F(ProcessingLoopTest, LagResubscribesAndSeesOnlyNewBuffers) {
  ScopedLogCapture cap;
  clock.set_auto_advance(true);
  auto loop = make_loop();
  // The loop runs up to and including the capacity, one buffer more than the receiver can hold.
  // Publishing straight to the sender gives control over the number and the content of the
  // buffers.
  for (size_t i = 0; i <= AudioStream::kBufferCapacity; ++i) mic->sender->publish(std::vector<float>(1, 0.25f));
  loop->run_pass();
  bool lag_logged = false;
  for (const auto& m : cap->messages(LogLevel::Error)) {
    // The line has a changing number in the middle, so its beginning and end are checked
    // separately.
    lag_logged |= m.starts_with("❌ [MIC LAG #") && m.ends_with("] Receiver lagged - buffer overflow!");
  }
  EXPECT_TRUE(lag_logged);
  EXPECT_TRUE(loop->mic_staging().empty());
  // The value differs from the 0.25 of the lost buffers, so any old audio left over would show.
  // The batch is short and has no system audio beside it, so it stays staged where it can be
  // compared.
  mic->sender->publish(std::vector<float>(480, 0.5f));
  loop->run_pass();
  EXPECT_EQ(loop->mic_staging(), std::vector<float>(480, 0.5f));
}

// Starts with a 16 kHz microphone in place of the standard one, so a switch to the standard
// microphone also changes the sample rate. The replacement happens before a test calls
// make_loop(), and the loop therefore begins on the USB device.
class SwitchingTest : public ProcessingLoopTest {
 protected:
  SwitchingTest() {
    FakeDeviceSpec usb;
    usb.name = "USB Mic";
    usb.default_config = SupportedStreamConfig{1, 16000, SampleFormat::F32, std::nullopt};
    usb.signal = {FakeSegment::tone(300.0)};
    backend.default_host().add_device(usb);
    mic = open(AudioDevice{"USB Mic", DeviceType::Input});
  }
};

TEST_F(SwitchingTest, ASwitchQueuedBeforeTheLoopStartedIsCarriedOutOnItsFirstPass) {
  // Asked for while the recording was still starting (its session being created).
  state->audio_state->write()->mic_device = std::make_shared<AudioDevice>(AudioDevice{std::string(kMic), DeviceType::Input});
  state->recording_state->write()->device_switch_requested = true;
  // Ends any wait with a deadline inside a pass, as the test thread is blocked in run_pass() and
  // cannot advance the clock.
  ClockTicker ticker(clock);
  auto loop = make_loop();
  loop->run_pass();
  EXPECT_EQ(loop->current_mic_stream()->device->name, kMic);
  // Carrying out a switch uses up both the request flag and the queued target, so the next pass
  // does not repeat it.
  EXPECT_FALSE(state->recording_state->read()->device_switch_requested);
  EXPECT_EQ(state->audio_state->read()->mic_device, nullptr);
}

TEST_F(SwitchingTest, UnpluggedMicrophoneSwitchesToTheDefaultInput) {
  ScopedLogCapture cap;
  backend.default_host().set_default_input(std::string(kMic));
  ClockTicker ticker(clock);
  auto loop = make_loop();
  EXPECT_EQ(loop->mixing_rate(), 48000u);
  backend.lose_device("USB Mic");
  ASSERT_TRUE(mic->is_disconnected());
  loop->run_pass();
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Detected disconnected audio devices - mic: true, system: false"));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Queued automatic switch to default microphone device"));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Mic device switched: 16000 Hz -> 48000 Hz"));
  // The fixture's mic still points to the lost stream, so the difference shows that the loop
  // opened a new one. The system stream must stay the same object.
  EXPECT_NE(loop->current_mic_stream(), mic);
  EXPECT_EQ(loop->current_mic_stream()->device->name, kMic);
  EXPECT_EQ(loop->current_system_stream(), system);
  EXPECT_EQ(loop->mixing_rate(), 48000u);
  EXPECT_FALSE(state->recording_state->read()->device_switch_requested);
  EXPECT_EQ(state->audio_state->read()->mic_device, nullptr);

  // The replacement delivers and is mixed with the system audio.
  backend.pump(kMic, 480);
  backend.pump(kSystem, 480);
  loop->run_pass();
  EXPECT_EQ(loop->streaming_buffer().size(), 160u);
  // Sample 1 comes from frame 3. Sample 0 would prove nothing, as both tones are zero there.
  EXPECT_EQ(loop->streaming_buffer()[1], tone(440.0, 3) * 0.7f + tone(1000.0, 3) * 0.3f);
}

TEST_F(SwitchingTest, LostMicrophoneWithoutDefaultLetsSystemAudioThrough) {
  ScopedLogCapture cap;
  backend.default_host().set_default_input(std::nullopt);
  ClockTicker ticker(clock);
  auto loop = make_loop();
  backend.lose_device("USB Mic");
  // A multiple of eleven, because a lone source is mixed in batches of eleven buffers and a
  // shorter rest would stay staged. The 21120 frames give 7040 samples.
  const int passes = 44;
  for (int i = 0; i < passes; ++i) {
    backend.pump(kSystem, 480);
    loop->run_pass();
  }
  // Four batches of eleven buffers passed, unweighted and complete.
  const auto& out = loop->streaming_buffer();
  ASSERT_EQ(out.size(), static_cast<size_t>(passes) * 480 / 3);
  // The system audio is expected at full level, without the 0.3 weight, as there is no microphone
  // to mix it with.
  for (size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], tone(1000.0, 3 * k)) << k;
  size_t lookups = 0;
  for (const auto& m : cap->messages(LogLevel::Error)) {
    lookups += m.starts_with("Failed to get default input device for automatic switching: ");
  }
  // The failed lookup is logged once, not on each of the 44 passes, and the lost stream stays the
  // current one.
  EXPECT_EQ(lookups, 1u);
  EXPECT_EQ(loop->current_mic_stream(), mic);
}

TEST_F(SwitchingTest, ADefaultThatWillNotOpenIsRetriedWithABackOffAndOneLinePerRepeat) {
  ScopedLogCapture cap;
  FakeDeviceSpec broken;
  broken.name = "Broken Mic";
  // The device can be found as the default input, but building a stream on it fails, so the switch
  // gets as far as opening and stops there.
  broken.build_error = "device busy";
  backend.default_host().add_device(broken);
  backend.default_host().set_default_input("Broken Mic");
  ClockTicker ticker(clock);
  auto loop = make_loop();
  backend.lose_device("USB Mic");
  // Thirty seconds of passes, 100 ms apart; the system audio goes on meanwhile.
  for (int i = 0; i < 300; ++i) {
    clock.advance(100ms);
    backend.pump(kSystem, 4800);
    ASSERT_EQ(loop->run_pass(), ProcessingLoop::PassResult::Continue);
  }
  // Counts over everything captured since the start of the test, so the later use after the
  // recovery includes the earlier lines.
  auto count = [&](LogLevel level, std::string_view prefix) {
    size_t n = 0;
    for (const auto& m : cap->messages(level)) n += m.starts_with(prefix);
    return n;
  };
  // The first failure is logged in full. Later attempts leave these counts at one and add just the
  // short warning counted below.
  EXPECT_EQ(count(LogLevel::Error, "Failed to create new mic stream: "), 1u);
  EXPECT_EQ(count(LogLevel::Info, "Processing device switch request..."), 1u);
  EXPECT_EQ(count(LogLevel::Info, "Detected disconnected audio devices"), 1u);
  EXPECT_EQ(count(LogLevel::Error, "Failed to stop current mic stream"), 0u);
  // Attempts 1 s, 2 s, 4 s, 8 s and 16 s apart: four repeats, each one line with its count.
  const size_t repeats = count(LogLevel::Warn, "Reopening the microphone on Broken Mic failed again (");
  // Counted from the first failure, the repeats fall at about 1, 3, 7 and 15 s, and the next would
  // come at 31 s. The range allows for the ticker, which adds some clock time of its own.
  EXPECT_GE(repeats, 3u);
  EXPECT_LE(repeats, 5u);
  EXPECT_TRUE(cap->contains(LogLevel::Warn, "Reopening the microphone failed; next attempt in 1s"));

  // A working default is taken at the next due attempt.
  backend.default_host().set_default_input(std::string(kMic));
  // The next attempt may be many passes away because of the back-off. The loop stops as soon as
  // the switch is done, and 400 passes (40 s) are the limit.
  for (int i = 0; i < 400 && loop->current_mic_stream()->device->name != kMic; ++i) {
    clock.advance(100ms);
    backend.pump(kSystem, 4800);
    loop->run_pass();
  }
  EXPECT_EQ(loop->current_mic_stream()->device->name, kMic);
  EXPECT_EQ(count(LogLevel::Info, "Microphone reopened after "), 1u);
}

class WatchdogTest : public ProcessingLoopTest {
 protected:
  // Passes one second apart on the clock.
  ProcessingLoop::PassResult pass(ProcessingLoop& loop, bool mic_audio) {
    // The clock moves before the pass, so pass number n runs n seconds after the start, plus
    // whatever the ticker adds. The system source gets no audio in this helper.
    clock.advance(1s);
    if (mic_audio) backend.pump(kMic, 480);
    return loop.run_pass();
  }
};

// One row of the table: how many failed chunks are already queued, and what the loop must then
// announce and ask of the teardown.
struct NoAudioCase {
  // Becomes part of the test's name, so it must be unique and hold just letters, digits and
  // underscores.
  std::string name;
  size_t queued;
  std::string action;
  bool discard;
};

class NoAudioEver : public WatchdogTest, public ::testing::WithParamInterface<NoAudioCase> {};

TEST_P(NoAudioEver, EndsTheRecordingAfterTheStartGrace) {
  const NoAudioCase& c = GetParam();
  ScopedLogCapture cap;
  // Queued chunks mean that there is audio worth keeping. With two of them the recording is
  // finalized; with none it is discarded.
  state->recording_state->write()->failed_chunk_queue.resize(c.queued);
  ClockTicker ticker(clock);
  auto loop = make_loop();
  // Counts the passes that returned Continue; the one that ends the loop is not included. The
  // bound of 20 keeps a loop that does not end from hanging the test.
  int passes = 0;
  while (pass(*loop, false) == ProcessingLoop::PassResult::Continue) ASSERT_LT(++passes, 20);
  EXPECT_EQ(passes, 9);  // the tenth pass is 10 s after the start
  loop->finish();
  EXPECT_TRUE(cap->contains(LogLevel::Error, "[CAPTURE SENTINEL] Capture unrecoverable (stage: start) — " +
                                                 std::string(c.discard ? "no audio was ever captured; discarding the meeting"
                                                                       : "stopping and finalizing the captured audio")));
  const auto events = shell.events_named("capture-failure");
  ASSERT_EQ(events.size(), 1u);
  // The text can be compared directly because nlohmann::json sorts object keys, which puts action
  // before stage.
  EXPECT_EQ(events[0].payload.dump(), R"({"action":")" + c.action + R"(","stage":"start"})");
  const auto messages = reporter->messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Desktop capture failure — no samples flowing");
  EXPECT_EQ(messages[0].level, ReportLevel::Error);
  EXPECT_EQ(messages[0].tags, (Tags{{"capture_stage", "start"}, {"capture_source", "both"}}));
  const auto calls = teardown->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].stage, "start");
  EXPECT_EQ(calls[0].discard, c.discard);
  EXPECT_TRUE(running->load());  // the teardown's stop or discard ends the run flag
  // The receiver has not been drained before this, so Closed also shows that no chunk was sent.
  EXPECT_EQ(rx.recv_for(1ms).status, RecvStatus::Closed);
}

INSTANTIATE_TEST_SUITE_P(Table, NoAudioEver,
                         ::testing::Values(NoAudioCase{"nothing_kept_discards", 0, "discarding", true},
                                           NoAudioCase{"backlog_finalizes", 2, "finalizing", false}),
                         [](const ::testing::TestParamInfo<NoAudioCase>& info) { return info.param.name; });

TEST_F(WatchdogTest, SilentSystemAudioIsRecreatedThenDeclaredDead) {
  ScopedLogCapture cap;
  ClockTicker ticker(clock);
  auto loop = make_loop();
  // The microphone delivers on every pass, so the loop has to continue through all 85 seconds
  // although the other source is silent.
  for (int i = 0; i < 85; ++i) ASSERT_EQ(pass(*loop, true), ProcessingLoop::PassResult::Continue) << i;
  const auto crumbs = reporter->breadcrumbs();
  // One breadcrumb for each time the stream is recreated: three tries, after which the source is
  // declared dead.
  ASSERT_EQ(crumbs.size(), 3u);
  for (const auto& c : crumbs) {
    EXPECT_EQ(c.category, "capture");
    EXPECT_EQ(c.level, ReportLevel::Warning);
    EXPECT_EQ(c.message, "system stream silent — recreating");
  }
  EXPECT_TRUE(cap->contains(LogLevel::Error,
                            "[CAPTURE SENTINEL] system stream silent past threshold — triggering recreation"));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Successfully switched system device"));
  EXPECT_NE(loop->current_system_stream(), system);
  const auto degraded = shell.events_named("capture-degraded");
  // The loss of one source is announced once and not on every later pass. It counts as degraded,
  // so neither a capture failure nor a teardown may follow.
  ASSERT_EQ(degraded.size(), 1u);
  EXPECT_EQ(degraded[0].payload, nlohmann::json({{"source", "system"}}));
  const auto messages = reporter->messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Desktop capture degraded — one source dead, continuing");
  EXPECT_EQ(messages[0].level, ReportLevel::Warning);
  EXPECT_EQ(messages[0].tags, (Tags{{"capture_stage", "mid"}, {"capture_source", "system"}}));
  EXPECT_TRUE(shell.events_named("capture-failure").empty());
  EXPECT_TRUE(teardown->calls().empty());
  EXPECT_GT(loop->streaming_buffer().size(), 0u);  // the microphone keeps recording
}

}  // namespace
}  // namespace pexalo
