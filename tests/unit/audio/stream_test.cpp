/*
 * Opens, controls and closes audio capture streams against a fake backend, so device lists,
 * failures and sample data are scripted and the open timeout runs on a manual clock. The fixture
 * registers a microphone, an output device and a system-audio display. Tests open streams with
 * from_device, or with launch when they must act while the build is still held back. Frames fed in
 * by backend.pump come out at the receivers from subscribe(), while backend.streams() shows the
 * state of the platform stream behind them. Expected log lines are read from a ScopedLogCapture,
 * which has to exist before the call that logs them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "audio/stream.hpp"
#include "base/log.hpp"
#include "platform/fake/fake_audio.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;

// Stereo by default, with one stereo and one mono range. Only the mono range carries a buffer size
// range, so a chosen config holding 64 to 4096 must have come from it. The order of the ranges
// also matters: the logging test expects stereo as Config 0 and mono as Config 1.
FakeDeviceSpec mic_spec(std::string name = "Studio Mic") {
  FakeDeviceSpec s;
  s.name = std::move(name);
  s.default_config = SupportedStreamConfig{2, 48000, SampleFormat::F32, std::nullopt};
  s.ranges = std::vector<SupportedStreamConfigRange>{{2, 8000, 48000, SampleFormat::F32, std::nullopt},
                                                     {1, 8000, 48000, SampleFormat::F32, BufferSizeRange{64, 4096}}};
  return s;
}

// The mono F32 range covers the default rate and would be picked for a microphone. A display
// stream that stays stereo therefore shows that the choice depends on the device type, not on the
// ranges offered.
FakeDeviceSpec display_spec(std::string name = "Display 1") {
  FakeDeviceSpec s;
  s.name = std::move(name);
  s.default_config = SupportedStreamConfig{2, 48000, SampleFormat::F32, std::nullopt};
  s.ranges = std::vector<SupportedStreamConfigRange>{{1, 8000, 48000, SampleFormat::F32, std::nullopt}};
  s.signal = {FakeSegment::tone(1000.0)};
  return s;
}

std::shared_ptr<AudioDevice> input(std::string name) {
  return std::make_shared<AudioDevice>(AudioDevice{std::move(name), DeviceType::Input});
}
std::shared_ptr<AudioDevice> output(std::string name) {
  return std::make_shared<AudioDevice>(AudioDevice{std::move(name), DeviceType::Output});
}

class AudioStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.default_host().add_device(mic_spec());
    // An output-only device on the default host. It exists so that a lookup of type Output has a
    // plausible but wrong device to find, since such lookups must go to the system-audio host
    // instead.
    FakeDeviceSpec speakers;
    speakers.name = "Desk Out";
    speakers.input = false;
    speakers.output = true;
    backend.default_host().add_device(speakers);
    backend.system_audio_host().add_device(display_spec());
  }

  // Reports a failed open without ending the test and returns null, so callers assert on the
  // pointer before using it. The error text is evaluated only when the expectation fails, because
  // a successful result holds no error to read.
  std::shared_ptr<AudioStream> open(std::shared_ptr<AudioDevice> device) {
    auto s = AudioStream::from_device(backend, std::move(device), running, clock);
    EXPECT_TRUE(s.has_value()) << s.error();
    return s.value_or(nullptr);
  }

  // Released streams stay in the backend's list, so this also works after a stop, but only for a
  // test that has built exactly one stream on the fixture backend. An empty list yields a default
  // value instead of calling back() on it.
  FakeStreamInfo only_stream() {
    auto all = backend.streams();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? FakeStreamInfo{} : all.back();
  }

  FakeAudioBackend backend;
  ManualClock clock;
  // Run flag handed to the streams under test. An access error on a running stream clears it,
  // while a failed start or a lost device leaves it set.
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
};

// The type decides both which host the device is registered on and which kind is looked up. The
// device has to be named "M", because the lookup uses that fixed name.
struct ConfigCase {
  std::string what;
  FakeDeviceSpec device;
  DeviceType type;
  SupportedStreamConfig want;
};

TEST_F(AudioStreamTest, ChoosesMonoMicrophoneConfigurations) {
  // The unchanged device default, which is what each case expects when no mono range is taken.
  const SupportedStreamConfig stereo{2, 48000, SampleFormat::F32, std::nullopt};
  // Replaces only the ranges, so the default rate stays at 48000 and each case turns on the ranges
  // alone.
  auto with_ranges = [](std::vector<SupportedStreamConfigRange> r) {
    auto s = mic_spec("M");
    s.ranges = std::move(r);
    return s;
  };
  auto unreadable = mic_spec("M");
  // An error in place of a list, which is different from an empty list. The choice has to fall
  // back to the default config rather than fail the lookup.
  unreadable.ranges = std::unexpected(std::string("ranges unavailable"));
  auto system = display_spec("M");

  // A range qualifies if it is mono, F32 and contains the default rate, with both ends included:
  // 8000-48000 and 48000-96000 both hold 48000, while 8000-44100 stops short and leaves stereo.
  // Where two ranges qualify, the buffer range {1, 2} in the result shows that the first was used.
  const std::vector<ConfigCase> cases = {
      {"mono F32 range around the default rate",
       with_ranges({{2, 8000, 48000, SampleFormat::F32, std::nullopt}, {1, 8000, 48000, SampleFormat::F32, BufferSizeRange{64, 4096}}}),
       DeviceType::Input, {1, 48000, SampleFormat::F32, BufferSizeRange{64, 4096}}},
      {"only mono range is I16", with_ranges({{1, 8000, 48000, SampleFormat::I16, std::nullopt}}), DeviceType::Input,
       stereo},
      {"mono range ends below the default rate", with_ranges({{1, 8000, 44100, SampleFormat::F32, std::nullopt}}),
       DeviceType::Input, stereo},
      {"first qualifying range wins",
       with_ranges({{1, 48000, 96000, SampleFormat::F32, BufferSizeRange{1, 2}}, {1, 8000, 48000, SampleFormat::F32, std::nullopt}}),
       DeviceType::Input, {1, 48000, SampleFormat::F32, BufferSizeRange{1, 2}}},
      {"ranges cannot be read", unreadable, DeviceType::Input, stereo},
      {"system audio keeps its default", system, DeviceType::Output, stereo},
  };
  for (const auto& c : cases) {
    // A fresh backend for each case, since all the devices share one name and an earlier one could
    // otherwise be found.
    FakeAudioBackend b;
    (c.type == DeviceType::Input ? b.default_host() : b.system_audio_host()).add_device(c.device);
    ScopedLogCapture cap;
    auto found = get_device_and_config(b, AudioDevice{"M", c.type});
    ASSERT_TRUE(found.has_value()) << c.what << ": " << found.error();
    EXPECT_EQ(found->config, c.want) << c.what;
    // Listing ranges logs a count line plus one line per range, on top of the line for the default
    // config. At most one Info line therefore means that no listing took place.
    if (c.type == DeviceType::Output || !c.device.ranges) {
      EXPECT_TRUE(cap->messages(LogLevel::Info).size() <= 1u) << c.what;  // no range listed
    }
  }
}

TEST_F(AudioStreamTest, LogsTheConfigurationChoice) {
  ScopedLogCapture cap;
  auto found = get_device_and_config(backend, AudioDevice{"Studio Mic", DeviceType::Input});
  ASSERT_TRUE(found.has_value());
  // Compares the whole list, so the order of the lines counts and an additional Info line would
  // fail the test as well.
  EXPECT_EQ(cap->messages(LogLevel::Info),
            (std::vector<std::string>{
                "[AUDIO CONFIG] Device 'Studio Mic' default config: sample_rate=48000, channels=2, format=F32",
                "[AUDIO CONFIG] Device has 2 supported configurations",
                "[AUDIO CONFIG] Config 0: channels=2, sample_rate=8000-48000, format=F32",
                "[AUDIO CONFIG] Config 1: channels=1, sample_rate=8000-48000, format=F32",
                "[AUDIO CONFIG] Using mono config instead of default stereo: channels=1, sample_rate=48000, format=F32"}));
}

TEST_F(AudioStreamTest, LookupFailures) {
  // This device can be found by name, but its default config cannot be read. That separates the
  // config error from the "Device not found" cases.
  auto bad_default = mic_spec("No Default");
  bad_default.default_config = std::unexpected(std::string("config read failed"));
  backend.default_host().add_device(bad_default);

  // Names must match exactly: a different case or a trailing space is enough to miss. "Display 1"
  // fails as an input because it is registered on the system-audio host only.
  const std::vector<std::pair<AudioDevice, std::string>> cases = {
      {{"studio mic", DeviceType::Input}, "Device not found: studio mic"},
      {{"Studio Mic ", DeviceType::Input}, "Device not found: Studio Mic "},
      // Output devices are looked up among the system-audio sources only.
      {{"Desk Out", DeviceType::Output}, "Device not found: Desk Out"},
      {{"Display 1", DeviceType::Input}, "Device not found: Display 1"},
      {{"No Default", DeviceType::Input}, "Failed to get default input config: config read failed"},
  };
  for (const auto& [device, error] : cases) {
    auto found = get_device_and_config(backend, device);
    ASSERT_FALSE(found.has_value()) << device.display();
    EXPECT_EQ(found.error(), error);

    // Started after the direct lookup, so the Error line found below must come from from_device,
    // which logs the cause and returns it behind its own prefix.
    ScopedLogCapture cap;
    auto opened = AudioStream::from_device(backend, std::make_shared<AudioDevice>(device), running, clock);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "Failed to initialize audio device: " + error);
    EXPECT_TRUE(cap->contains(LogLevel::Error, "Failed to get device and config: " + error));
  }
  // Set only after the loop, because the "Desk Out" case searches this same host and has to get as
  // far as "Device not found". The enumeration error is passed on without a prefix.
  backend.system_audio_host().fail_enumeration("no shareable content");
  EXPECT_EQ(get_device_and_config(backend, AudioDevice{"Display 1", DeviceType::Output}).error(),
            "no shareable content");
  // The opens in the loop failed before the build step, so the backend has recorded no stream.
  EXPECT_TRUE(backend.streams().empty());
}

TEST_F(AudioStreamTest, MicrophoneStreamPublishesMonoBuffers) {
  ScopedLogCapture cap;
  auto stream = open(input("Studio Mic"));
  ASSERT_TRUE(stream);
  // The stream reports the chosen mono config, not the stereo default of the device, and takes
  // over the buffer range of the mono entry.
  EXPECT_EQ(stream->config, (SupportedStreamConfig{1, 48000, SampleFormat::F32, BufferSizeRange{64, 4096}}));
  EXPECT_EQ(stream->sample_rate(), 48000u);
  EXPECT_FALSE(stream->is_disconnected());
  EXPECT_TRUE(cap->contains(LogLevel::Info, "[MICROPHONE DEVICE] 'Studio Mic' - Sample rate: 48000Hz, Channels: 1, Format: F32"));
  EXPECT_TRUE(cap->contains(LogLevel::Info,
                            "[AUDIO BUFFER] Using fixed buffer size: 512 frames for device: Studio Mic (input) (48000Hz)"));
  EXPECT_TRUE(cap->contains(LogLevel::Info,
                            "Audio stream started successfully for device: Studio Mic (input) - permission granted"));

  const auto info = only_stream();
  EXPECT_EQ(info.state, FakeStreamState::Playing);
  // The config passed to the platform holds the fixed size of 512 frames, not the 64 to 4096 range
  // that the stream's own config keeps.
  EXPECT_EQ(info.config, (StreamConfig{1, 48000, 512}));

  // The first subscriber gets every buffer since the capture started, the one published before
  // it subscribed included; a later subscriber only what comes after it.
  backend.pump("Studio Mic", 512);
  auto rx = stream->subscribe();
  auto later = stream->subscribe();
  backend.pump("Studio Mic", 512);
  // The first sample tells the buffers apart. Buffer 0 starts at phase zero, so its sample is 0.
  // Buffer 1 starts at frame 512, which is 512 / 48000 * 440 = 4.693 cycles into the tone, giving
  // about -0.469.
  for (int buffer = 0; buffer < 2; ++buffer) {
    auto got = rx.try_recv();
    ASSERT_EQ(got.status, BroadcastStatus::Item) << buffer;
    ASSERT_EQ(got.item->size(), 512u);
    // The fake's 440 Hz tone, from its first frame on.
    EXPECT_NEAR((*got.item)[0], 0.5 * std::sin(2 * M_PI * 440.0 * (512 * buffer) / 48000.0), 1e-6);
  }
  EXPECT_EQ(rx.try_recv().status, BroadcastStatus::Timeout);
  auto got = later.try_recv();
  ASSERT_EQ(got.status, BroadcastStatus::Item);
  EXPECT_NEAR((*got.item)[0], 0.5 * std::sin(2 * M_PI * 440.0 * 512 / 48000.0), 1e-6);
  EXPECT_EQ(later.try_recv().status, BroadcastStatus::Timeout);
  // The first pump ran before anyone had subscribed. A buffer without a receiver must not be
  // logged as a send error.
  for (const auto& line : cap->messages(LogLevel::Warn)) EXPECT_FALSE(line.starts_with("[MIC SEND ERROR")) << line;
  ASSERT_TRUE(stream->stop());
}

TEST_F(AudioStreamTest, SystemAudioStreamIsMixedDownToMono) {
  auto stream = open(output("Display 1"));
  ASSERT_TRUE(stream);
  // The config keeps the two channels the device delivers. Only the published buffers are mono, so
  // consumers must not use this channel count to interpret them.
  EXPECT_EQ(stream->config, (SupportedStreamConfig{2, 48000, SampleFormat::F32, std::nullopt}));
  auto rx = stream->subscribe();
  backend.pump("Display 1", 100);
  auto got = rx.try_recv();
  ASSERT_EQ(got.status, BroadcastStatus::Item);
  EXPECT_EQ(got.item->size(), 100u);  // 200 interleaved samples, one mono sample per frame
  ASSERT_TRUE(stream->stop());
}

// At 44100 Hz the stream asks for 512 frames, while at 32000 Hz it leaves the size unset so that
// the device uses its own default.
TEST_F(AudioStreamTest, BufferSizeDependsOnTheSampleRate) {
  for (uint32_t rate : {44100u, 32000u}) {
    FakeAudioBackend b;
    auto s = mic_spec("Mic");
    // Already mono, but I16. The mono F32 range from mic_spec covers both rates, yet the stream is
    // still built as I16, so a mono default is kept as it is.
    s.default_config = SupportedStreamConfig{1, rate, SampleFormat::I16, std::nullopt};
    b.default_host().add_device(s);
    ScopedLogCapture cap;
    auto stream = AudioStream::from_device(b, input("Mic"), running, clock);
    ASSERT_TRUE(stream.has_value()) << stream.error();
    const auto info = b.streams().at(0);
    EXPECT_EQ(info.sample_type, SampleFormat::I16);
    if (rate == 44100) {
      EXPECT_EQ(info.config.buffer_frames, std::optional<uint32_t>(512));
    } else {
      EXPECT_EQ(info.config.buffer_frames, std::nullopt);
      EXPECT_TRUE(cap->contains(
          LogLevel::Info, "[AUDIO BUFFER] Using default buffer size for device: Mic (input) (32000Hz - low sample rate device)"));
    }
    ASSERT_TRUE((*stream)->stop());
  }
}

// The error field is the exact text returned by the open. The error_lines field is the complete,
// ordered list of Error lines logged on the way, including the hint that follows some failures.
struct StartFailureCase {
  std::string what;
  FakeDeviceSpec device;
  std::string error;
  std::vector<std::string> error_lines;
};

TEST_F(AudioStreamTest, BuildAndStartFailuresAreReportedByTheOpen) {
  // A mono default with an empty range list, so no other config can replace the default and the
  // format under test reaches the build step.
  auto device = [](SampleFormat format) {
    auto s = mic_spec("Mic");
    s.default_config = SupportedStreamConfig{1, 48000, format, std::nullopt};
    s.ranges = std::vector<SupportedStreamConfigRange>{};
    return s;
  };
  // A build_error strikes while the platform stream is being created, a play_error only once it
  // exists and is started. The second kind leaves a built stream behind that has to be released.
  auto denied = device(SampleFormat::F32);
  denied.build_error = "Access denied";
  auto broken16 = device(SampleFormat::I16);
  broken16.build_error = "no such entity";
  auto busy = device(SampleFormat::F32);
  busy.play_error = "Device or resource busy";
  auto play_denied = device(SampleFormat::F32);
  play_denied.play_error = "Permission denied by the audio server";
  auto play_access = device(SampleFormat::F32);
  play_access.play_error = "no access";
  auto play_other = device(SampleFormat::F32);
  play_other.play_error = "timeout";

  // The hint after a play failure follows from the words in the platform's message: "busy",
  // "Permission denied" and "no access" each lead to their own lines, and "timeout" falls through
  // to the unknown error. Build failures are worded by format: the F32 text names the device, the
  // I16 text does not.
  const std::vector<StartFailureCase> cases = {
      {"unsupported format", device(SampleFormat::F64), "unsupported sample format: f64", {"unsupported sample format: f64"}},
      {"F32 build refused", denied, "Failed to build input stream for Mic (input): Access denied",
       {"Failed to build input stream for Mic (input): Access denied",
        "PERMISSION ERROR: Cannot build stream - permission denied for device: Mic (input)"}},
      {"I16 build failure", broken16, "Failed to build input stream: no such entity",
       {"Failed to build input stream: no such entity"}},
      {"busy", busy, "failed to play stream for Mic (input): Device or resource busy",
       {"failed to play stream for Mic (input): Device or resource busy",
        "Device is busy. Another application might be using it"}},
      {"play refused", play_denied, "failed to play stream for Mic (input): Permission denied by the audio server",
       {"failed to play stream for Mic (input): Permission denied by the audio server",
        "PERMISSION DENIED: Audio permission was denied for device: Mic (input)",
        "User needs to grant microphone/audio permissions in system settings"}},
      {"play without access", play_access, "failed to play stream for Mic (input): no access",
       {"failed to play stream for Mic (input): no access", "ACCESS DENIED: Cannot access audio device: Mic (input)"}},
      {"play fails otherwise", play_other, "failed to play stream for Mic (input): timeout",
       {"failed to play stream for Mic (input): timeout", "Unknown error starting stream: timeout"}},
  };
  for (const auto& c : cases) {
    FakeAudioBackend b;
    b.default_host().add_device(c.device);
    ScopedLogCapture cap;
    auto stream = AudioStream::from_device(b, input("Mic"), running, clock);
    ASSERT_FALSE(stream.has_value()) << c.what;
    EXPECT_EQ(stream.error(), c.error) << c.what;
    EXPECT_EQ(cap->messages(LogLevel::Error), c.error_lines) << c.what;
    // A stream that was built is released again.
    for (const auto& info : b.streams()) EXPECT_EQ(info.state, FakeStreamState::Released) << c.what;
  }
  // Even the permission failures above leave the run flag set. Only a refusal reported by a stream
  // that is already running clears it.
  EXPECT_TRUE(running->load());
}

TEST_F(AudioStreamTest, OpenGivesUpAfterTwoSecondsWithoutAnAnswer) {
  // The closed gate holds the capture thread inside the build, so no answer can reach the open
  // until the gate is opened.
  auto gate = std::make_shared<FakeGate>();
  auto slow = mic_spec("Slow Mic");
  slow.build_gate = gate;
  backend.default_host().add_device(slow);

  // Runs on its own thread because from_device blocks until the clock moves, and this thread has
  // to move it.
  auto opening = std::async(std::launch::async, [&] { return AudioStream::from_device(backend, input("Slow Mic"), running, clock); });
  // The opening thread must be waiting on the clock before the first advance. Otherwise its
  // deadline would be counted from a later time, and 1999 ms plus 1 ms would not reach it.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(1999ms);
  // These 20 ms are real time. They give the open a chance to return too early, with the manual
  // clock 1 ms short of the limit.
  EXPECT_EQ(opening.wait_for(20ms), std::future_status::timeout);
  clock.advance(1ms);
  auto result = opening.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Audio stream did not start within 2 s for device: Slow Mic (input)");

  // The abandoned capture thread still builds, then finds its stream gone and releases it.
  gate->open();
  EXPECT_TRUE(backend.wait_for_streams([](const auto& s) { return s.size() == 1 && s[0].state == FakeStreamState::Released; }));
}

TEST_F(AudioStreamTest, OpenWithAnAutoAdvancingClockStillWaitsForTheThread) {
  // An auto-advancing clock jumps to the deadline of whoever waits on it, so the 2 s limit could
  // expire before the capture thread has run at all. The open has to take the thread's real answer
  // instead, and the repeats give that race several chances to show.
  clock.set_auto_advance(true);
  for (int i = 0; i < 20; ++i) {
    auto stream = open(input("Studio Mic"));
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->stop());
  }
}

TEST_F(AudioStreamTest, CommandsQueuedWhileBuildingAreServedAfterTheStart) {
  auto gate = std::make_shared<FakeGate>();
  auto slow = mic_spec("Slow Mic");
  slow.build_gate = gate;
  backend.default_host().add_device(slow);

  // Unlike from_device, launch returns before the build has finished. It hands over the stream
  // together with a receiver on which the result of the start arrives later.
  auto launched = AudioStream::launch(backend, input("Slow Mic"), running, clock);
  ASSERT_TRUE(launched.has_value());
  // The gate is opened from a second thread because pause() blocks this one until the capture
  // thread answers. The delay gives the command time to be queued while the build is still held.
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    gate->open();
  });
  ScopedLogCapture cap;
  EXPECT_TRUE(launched->stream->pause());  // sent while the stream is still being built
  opener.join();
  ASSERT_TRUE(launched->started.recv().item->has_value());
  const auto info = only_stream();
  // One play and one pause: the queued command is neither lost nor allowed to replace the start,
  // so the stream plays first and is then paused.
  EXPECT_EQ(info.play_calls, 1);
  EXPECT_EQ(info.pause_calls, 1);
  EXPECT_EQ(info.state, FakeStreamState::Paused);
  const auto lines = cap->messages(LogLevel::Info);
  auto started = std::find(lines.begin(), lines.end(),
                           "Audio stream started successfully for device: Slow Mic (input) - permission granted");
  auto pausing = std::find(lines.begin(), lines.end(), "pausing audio stream...");
  EXPECT_LT(started, pausing);
  ASSERT_TRUE(launched->stream->stop());
}

TEST_F(AudioStreamTest, CommandQueuedBeforeAFailedBuildFailsWithTheAnswerChannel) {
  auto gate = std::make_shared<FakeGate>();
  auto failing = mic_spec("Bad Mic");
  failing.build_gate = gate;
  failing.build_error = "no such entity";
  backend.default_host().add_device(failing);

  auto launched = AudioStream::launch(backend, input("Bad Mic"), running, clock);
  ASSERT_TRUE(launched.has_value());
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    gate->open();
  });
  // The command is queued, but the capture thread ends without serving it. Its answer channel
  // closes with the thread, so the caller gets an error instead of waiting for good.
  auto paused = launched->stream->pause();
  opener.join();
  ASSERT_FALSE(paused.has_value());
  EXPECT_EQ(paused.error(), kAnswerClosedText);
  // The thread is gone: the stream keeps its channel open but refuses further commands.
  EXPECT_EQ(launched->stream->resume().error(), "Stream control channel is closed");
  EXPECT_EQ(launched->stream->stop().error(), kControlSendErrorText);
}

TEST_F(AudioStreamTest, PauseResumeAndStop) {
  auto stream = open(input("Studio Mic"));
  ASSERT_TRUE(stream);
  auto rx = stream->subscribe();

  ASSERT_TRUE(stream->pause());
  // Nothing is delivered while paused. The 1 returned after the resume shows that the same
  // platform stream takes frames again without being rebuilt.
  EXPECT_EQ(backend.pump("Studio Mic", 512), 0u);
  EXPECT_EQ(only_stream().state, FakeStreamState::Paused);
  ASSERT_TRUE(stream->resume());
  EXPECT_EQ(backend.pump("Studio Mic", 512), 1u);
  EXPECT_EQ(rx.try_recv().status, BroadcastStatus::Item);

  // Started only now, so that the lines logged by the pause and resume above stay out of the exact
  // comparison below.
  ScopedLogCapture cap;
  ASSERT_TRUE(stream->stop());
  EXPECT_TRUE(stream->is_disconnected());
  auto info = only_stream();
  EXPECT_EQ(info.state, FakeStreamState::Released);
  // One call comes from pause() and one from stop(), which pauses the platform stream before
  // releasing it.
  EXPECT_EQ(info.pause_calls, 2);
  EXPECT_EQ(cap->messages(LogLevel::Info),
            (std::vector<std::string>{"stopping audio stream...", "audio stream stopped and cleaned up"}));

  // Stopped: refused before anything is sent; a second stop fails at the send.
  EXPECT_EQ(stream->pause().error(), "Stream is disconnected");
  EXPECT_EQ(stream->resume().error(), "Stream is disconnected");
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Stream is already disconnected, cannot pause"));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Stream is already disconnected, cannot resume"));
  // Stop does not check the disconnected state first. It must not, because a stream that lost its
  // device is disconnected too and still needs a stop to end its capture thread.
  EXPECT_EQ(stream->stop().error(), kControlSendErrorText);

  // The channel stays open while the stream exists: no further buffers, no end.
  EXPECT_EQ(rx.try_recv().status, BroadcastStatus::Timeout);
}

TEST_F(AudioStreamTest, FailedPauseAndResumeKeepTheState) {
  auto s = mic_spec("Sticky Mic");
  // Makes the platform pause fail, both for pause() and for the pause that is part of a stop.
  s.pause_error = "cork failed";
  backend.default_host().add_device(s);
  auto stream = open(input("Sticky Mic"));
  ASSERT_TRUE(stream);
  ScopedLogCapture cap;
  // The returned text and the logged one differ in their first letter, and both are compared as
  // written.
  EXPECT_EQ(stream->pause().error(), "Failed to pause stream: cork failed");
  EXPECT_TRUE(cap->contains(LogLevel::Error, "failed to pause stream: cork failed"));
  EXPECT_EQ(only_stream().state, FakeStreamState::Playing);
  // A stop goes on after its pause fails.
  ASSERT_TRUE(stream->stop());
  EXPECT_EQ(only_stream().state, FakeStreamState::Released);
}

TEST_F(AudioStreamTest, DeviceLossMarksTheStreamDisconnected) {
  auto s = mic_spec("USB Mic");
  // The signal holds 1000 frames and then the loss. Two pumps of 512 use it up: the first takes
  // 512, the second gets the remaining 488 and runs into the loss.
  s.signal = {FakeSegment::tone(440.0, 0.5f, 1000), FakeSegment::loss()};
  backend.default_host().add_device(s);
  auto stream = open(input("USB Mic"));
  ASSERT_TRUE(stream);
  auto rx = stream->subscribe();

  ScopedLogCapture cap;
  backend.pump("USB Mic", 512);
  EXPECT_FALSE(stream->is_disconnected());
  backend.pump("USB Mic", 512);  // 488 more frames, then the loss
  EXPECT_TRUE(stream->is_disconnected());
  // Losing a device ends this stream only. The run flag stays set so that its owner can go on with
  // another device.
  EXPECT_TRUE(running->load());
  EXPECT_TRUE(cap->contains(LogLevel::Warn, "audio device USB Mic (input) disconnected. marking for device switch."));
  // Frames captured before the loss are still published, the last ones as a short buffer.
  // Receivers must not assume that each buffer holds 512 samples.
  EXPECT_EQ(rx.try_recv().item->size(), 512u);
  EXPECT_EQ(rx.try_recv().item->size(), 488u);
  EXPECT_EQ(stream->pause().error(), "Stream is disconnected");
  // The capture thread is still there until stopped.
  EXPECT_TRUE(stream->stop());
}

TEST_F(AudioStreamTest, RefusedAccessClearsTheRunFlag) {
  auto stream = open(input("Studio Mic"));
  ASSERT_TRUE(stream);
  // A refusal clears the run flag but does not count as a lost device, so the stream is not
  // disconnected and can still be stopped normally.
  backend.inject_error("Studio Mic", "Access denied");
  EXPECT_FALSE(running->load());
  EXPECT_FALSE(stream->is_disconnected());
  ASSERT_TRUE(stream->stop());

  // The stream holds the run flag weakly: its owner may drop it.
  auto flag = std::make_shared<std::atomic<bool>>(true);
  auto weak = std::weak_ptr<std::atomic<bool>>(flag);
  auto second = AudioStream::from_device(backend, input("Studio Mic"), flag, clock);
  ASSERT_TRUE(second.has_value());
  // Drops the only strong reference held by the test. If the stream kept one of its own, the weak
  // pointer would not expire.
  flag.reset();
  EXPECT_TRUE(weak.expired());
  // The flag no longer exists at this point, so the error handler has to cope with finding nothing
  // to clear.
  backend.inject_error("Studio Mic", "Access denied");
  ASSERT_TRUE((*second)->stop());
}

TEST_F(AudioStreamTest, DroppingTheLastHolderReleasesThePlatformStream) {
  ScopedLogCapture cap;
  auto stream = open(input("Studio Mic"));
  ASSERT_TRUE(stream);
  auto rx = stream->subscribe();
  // No stop is sent. The capture thread has to notice that the stream is gone and release the
  // platform stream itself, which happens on that thread and is therefore waited for.
  stream.reset();
  EXPECT_TRUE(backend.wait_for_streams([](const auto& s) { return s.size() == 1 && s[0].state == FakeStreamState::Released; }));
  // The missing line shows that the release did not go through the Stop command, which logs it.
  EXPECT_FALSE(cap->contains(LogLevel::Info, "stopping audio stream..."));
  // Once every publishing end is gone the receivers see the end.
  for (int i = 0; i < 100 && rx.try_recv().status != BroadcastStatus::Closed; ++i) std::this_thread::sleep_for(5ms);
  // The loop may already have read the end, so this also checks that a closed broadcast keeps
  // reporting Closed. The loop itself gives up after about 500 ms of real time.
  EXPECT_EQ(rx.try_recv().status, BroadcastStatus::Closed);
}

TEST_F(AudioStreamTest, CaptureThreadFaults) {
  auto s = mic_spec("Faulty Mic");
  // Both commands reach this fault, since a stop pauses the platform stream first. One device
  // therefore serves both halves of the test.
  s.fault_on_pause = true;
  backend.default_host().add_device(s);

  // A fault while serving Stop: the join reports it.
  auto first = open(input("Faulty Mic"));
  ASSERT_TRUE(first);
  // Stop waits for the capture thread to finish, which is why it can report the fault as a failed
  // join. Pause only waits for an answer and sees its channel close.
  EXPECT_EQ(first->stop().error(), "failed to join stream thread");

  // A fault while serving Pause: the answer never comes and the thread is gone, so a later
  // command fails too (at the send, or unanswered while the ending thread drops its queue).
  auto second = open(input("Faulty Mic"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->pause().error(), kAnswerClosedText);
  EXPECT_FALSE(second->resume().has_value());
  EXPECT_FALSE(second->stop().has_value());
}

}  // namespace
}  // namespace pexalo
