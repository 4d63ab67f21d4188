// The PulseAudio audio layer against the private audio server of scripts/test-env: the null sink
// "sys_out" (system output), the virtual microphone "virt_mic" fed through the null sink
// "mic_feed". Tones are made with sox and played with paplay; their frequency is measured from
// zero crossings.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <mutex>
#include <thread>

#include "audio/device.hpp"
#include "audio/permission_probes.hpp"
#include "audio/stream.hpp"
#include "base/log.hpp"
#include "commands/permissions.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/linux/pulse_audio_backend.hpp"
#include "platform/linux/pulse_permissions.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr const char* kMic = "Virtual_Microphone";
constexpr const char* kSystem = "Monitor of System_Output";
constexpr const char* kNoServer = "unix:/nonexistent/pexalo-test/pulse.sock";

// Runs a shell command; its standard output, or nullopt when it failed.
std::optional<std::string> run(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof(buf), p)) out.append(buf, n);
  if (::pclose(p) != 0) return std::nullopt;
  return out;
}

template <class F>
bool eventually(F f, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Rising zero crossings per second over the part of `samples` that carries sound, leaving out
// 100 ms at either end of it. Zero when there is less than 200 ms of sound.
double measured_frequency(const std::vector<float>& samples, uint32_t rate) {
  size_t first = samples.size();
  size_t last = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) > 0.05f) {
      first = std::min(first, i);
      last = i;
    }
  }
  const size_t margin = rate / 10;
  if (first >= samples.size() || last < first + 3 * margin) return 0.0;
  const size_t begin = first + margin;
  const size_t end = last - margin;
  size_t crossings = 0;
  for (size_t i = begin + 1; i < end; ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) ++crossings;
  }
  return static_cast<double>(crossings) * rate / static_cast<double>(end - begin);
}

class PulseAudioDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("PEXALO_TEST_ENV_DIR")) GTEST_SKIP() << "runs under scripts/test-env";
  }

  // A tone file of `seconds` at `hz`, 48 kHz mono.
  std::string tone(double hz, int seconds) {
    const auto path = (dir.path() / fmt::format("tone-{}.wav", hz)).string();
    EXPECT_TRUE(run(fmt::format("sox -n -r 48000 -c 1 '{}' synth {} sine {} gain -6", path, seconds, hz)));
    return path;
  }

  // Plays `file` on `sink` while collecting the stream's buffers, and for 300 ms after the player
  // ended; gives every sample received.
  std::vector<float> capture_while_playing(AudioStream& stream, const std::string& sink, const std::string& file) {
    auto rx = stream.subscribe();
    std::atomic<bool> played{false};
    std::thread player([&] {
      EXPECT_TRUE(run(fmt::format("paplay -d {} '{}'", sink, file)));
      played = true;
    });
    std::vector<float> samples;
    const auto limit = std::chrono::steady_clock::now() + 10s;
    std::optional<std::chrono::steady_clock::time_point> end;
    while (std::chrono::steady_clock::now() < (end ? *end : limit)) {
      auto r = rx.recv_for(20ms);
      if (r.status == BroadcastStatus::Item) samples.insert(samples.end(), r.item->begin(), r.item->end());
      if (r.status == BroadcastStatus::Closed) break;
      if (played && !end) end = std::chrono::steady_clock::now() + 300ms;
    }
    player.join();
    return samples;
  }

  TempDir dir;
  PulseAudioBackend backend;
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
};

TEST_F(PulseAudioDesktop, ListsTheVirtualMicrophoneAndTheSystemOutputMonitor) {
  auto list = list_audio_devices(backend);
  ASSERT_TRUE(list.has_value()) << list.error();
  auto has = [&](const std::string& name, DeviceType type) {
    return std::find(list->begin(), list->end(), AudioDevice{name, type}) != list->end();
  };
  EXPECT_TRUE(has(kMic, DeviceType::Input));
  EXPECT_TRUE(has(kSystem, DeviceType::Output));
  EXPECT_TRUE(has("Monitor of Mic_Feed", DeviceType::Output));
  EXPECT_TRUE(has("System_Output", DeviceType::Output));  // a sink, listed as an output device
  // Monitors are never microphones.
  EXPECT_FALSE(has(kSystem, DeviceType::Input));
  EXPECT_FALSE(has("Monitor of Mic_Feed", DeviceType::Input));

  EXPECT_EQ(default_input_device(backend), (AudioDevice{kMic, DeviceType::Input}));
  EXPECT_EQ(default_output_device(backend), (AudioDevice{kSystem, DeviceType::Output}));

  // The microphone is opened in mono at its own rate; system audio as 48 kHz stereo float.
  auto mic = get_device_and_config(backend, AudioDevice{kMic, DeviceType::Input});
  ASSERT_TRUE(mic.has_value()) << mic.error();
  EXPECT_EQ(mic->config.channels, 1);
  EXPECT_EQ(mic->config.sample_rate, 48000u);
  auto system = get_device_and_config(backend, AudioDevice{kSystem, DeviceType::Output});
  ASSERT_TRUE(system.has_value()) << system.error();
  EXPECT_EQ(system->config, (SupportedStreamConfig{2, 48000, SampleFormat::F32, std::nullopt}));
}

// A burst of clients overflows the server's listen queue and some connections are refused at
// first; each of them is still answered (a recording start must not read that as no permission),
// whether it asks the server a question or opens a capture stream on the microphone.
TEST_F(PulseAudioDesktop, ClientsConnectingAllAtOnceAreAllAnswered) {
  std::shared_ptr<PlatformAudioDevice> mic;
  auto devices = backend.default_host().devices();
  ASSERT_TRUE(devices.has_value()) << devices.error();
  for (const auto& d : *devices) {
    if (d->name() == std::expected<std::string, std::string>(kMic)) mic = d;
  }
  ASSERT_TRUE(mic);

  // Each client connects and keeps what it opened in `held`; the error text when it failed.
  struct Row {
    const char* client;
    std::function<std::optional<std::string>(std::shared_ptr<void>& held)> connect;
  };
  const Row rows[] = {
      {"server question",
       [](std::shared_ptr<void>&) -> std::optional<std::string> {
         auto r = pulse_server_answers(std::nullopt, std::chrono::seconds(10));
         if (!r) return r.error();
         return std::nullopt;
       }},
      {"capture stream",
       [&](std::shared_ptr<void>& held) -> std::optional<std::string> {
         auto r = mic->build_input_stream(StreamConfig{1, 48000, std::nullopt},
                                          InputCallback<float>([](std::span<const float>) {}),
                                          [](const std::string&) {});
         if (!r) return r.error();
         held = std::shared_ptr<PlatformAudioStream>(std::move(*r));
         return std::nullopt;
       }},
  };
  for (const auto& row : rows) {
    std::mutex mutex;
    std::vector<std::string> errors;
    std::vector<std::shared_ptr<void>> open;  // held until every client is done, so the burst lasts
    std::vector<std::thread> clients;
    std::atomic<bool> go{false};
    for (int i = 0; i < 50; ++i) {
      clients.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        std::shared_ptr<void> held;
        auto error = row.connect(held);
        std::lock_guard lock(mutex);
        open.push_back(std::move(held));
        if (error) errors.push_back(*error);
      });
    }
    go = true;
    for (auto& c : clients) c.join();
    EXPECT_TRUE(errors.empty()) << row.client << ": " << errors.size() << " refused, first: " << errors.front();
  }
}

TEST_F(PulseAudioDesktop, MicrophoneToneArrivesAtItsFrequency) {
  const auto file = tone(440, 2);
  auto stream = AudioStream::from_device(backend, std::make_shared<AudioDevice>(AudioDevice{kMic, DeviceType::Input}),
                                         running);
  ASSERT_TRUE(stream.has_value()) << stream.error();
  const auto samples = capture_while_playing(**stream, "mic_feed", file);
  const double hz = measured_frequency(samples, (*stream)->sample_rate());
  EXPECT_NEAR(hz, 440.0, 440.0 * 0.02) << samples.size() << " samples captured";
  EXPECT_FALSE((*stream)->is_disconnected());
  EXPECT_TRUE((*stream)->stop());
  EXPECT_TRUE(running->load());
}

TEST_F(PulseAudioDesktop, SystemOutputToneArrivesAtItsFrequency) {
  const auto file = tone(1000, 2);
  auto stream = AudioStream::from_device(
      backend, std::make_shared<AudioDevice>(AudioDevice{kSystem, DeviceType::Output}), running);
  ASSERT_TRUE(stream.has_value()) << stream.error();
  // Paused, nothing arrives; resumed, the tone does.
  ASSERT_TRUE((*stream)->pause());
  ASSERT_TRUE((*stream)->resume());
  const auto samples = capture_while_playing(**stream, "sys_out", file);
  const double hz = measured_frequency(samples, 48000);
  EXPECT_NEAR(hz, 1000.0, 1000.0 * 0.02) << samples.size() << " samples captured";
  EXPECT_TRUE((*stream)->stop());
}

TEST_F(PulseAudioDesktop, UnloadingTheMicrophoneSourceMarksItsStreamDisconnected) {
  auto module = run(
      "pactl load-module module-remap-source master=mic_feed.monitor source_name=pexalo_test_mic "
      "source_properties=device.description=Test_Microphone");
  ASSERT_TRUE(module.has_value());
  std::string index = *module;
  while (!index.empty() && std::isspace(static_cast<unsigned char>(index.back()))) index.pop_back();

  ScopedLogCapture cap;
  auto stream = AudioStream::from_device(
      backend, std::make_shared<AudioDevice>(AudioDevice{"Test_Microphone", DeviceType::Input}), running);
  if (!stream) run("pactl unload-module " + index);
  ASSERT_TRUE(stream.has_value()) << stream.error();
  EXPECT_FALSE((*stream)->is_disconnected());

  ASSERT_TRUE(run("pactl unload-module " + index));
  EXPECT_TRUE(eventually([&] { return (*stream)->is_disconnected(); }, 5s));
  EXPECT_TRUE(cap->contains(LogLevel::Warn, "audio device Test_Microphone (input) disconnected. marking for device switch."));
  EXPECT_TRUE(running->load());
  EXPECT_EQ((*stream)->pause().error(), "Stream is disconnected");
  EXPECT_TRUE((*stream)->stop());

  // Gone from the listing, and a new stream on it cannot be opened.
  auto again = AudioStream::from_device(
      backend, std::make_shared<AudioDevice>(AudioDevice{"Test_Microphone", DeviceType::Input}), running);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "Failed to initialize audio device: Device not found: Test_Microphone");
}

class PermissionProbeDesktop : public PulseAudioDesktop {
 protected:
  CommandResult call(App& app, const std::string& name) {
    Dispatcher dispatcher(app);
    EXPECT_TRUE(register_permissions_commands(dispatcher));
    std::optional<CommandResult> out;
    dispatcher.invoke(name, json::object(), "main", [&](const CommandResult& r) { out = r; });
    return out.value_or(std::unexpected("no answer"));
  }

  App app_for(AudioBackend& b, PermissionProvider& p) {
    App app;
    app.shell = &shell;
    app.container = std::make_shared<Container>();
    app.audio_backend = &b;
    app.permissions = &p;
    return app;
  }

  FakeShell shell;
};

TEST_F(PermissionProbeDesktop, GrantedWhileTheAudioServerAnswers) {
  PulsePermissionProvider permissions;
  App app = app_for(backend, permissions);
  EXPECT_EQ(call(app, "check_microphone_permission"), CommandResult(json(true)));
  EXPECT_EQ(call(app, "check_screen_capture_permission"), CommandResult(json(true)));
  EXPECT_EQ(call(app, "check_audio_permissions"), CommandResult(json(true)));
  EXPECT_EQ(call(app, "trigger_audio_permission_request"), CommandResult(json(nullptr)));
  EXPECT_EQ(call(app, "trigger_microphone_permission_request"), CommandResult(json(nullptr)));
  EXPECT_EQ(call(app, "open_microphone_settings"), CommandResult(json(nullptr)));
  EXPECT_TRUE(test_output_device_permission(backend, AudioDevice{kSystem, DeviceType::Output}));
}

TEST_F(PermissionProbeDesktop, DeniedWithoutAnAudioServer) {
  PulseAudioBackend dead(kNoServer);
  PulsePermissionProvider permissions(kNoServer);
  App app = app_for(dead, permissions);
  EXPECT_EQ(call(app, "check_microphone_permission"), CommandResult(json(false)));
  EXPECT_FALSE(test_output_device_permission(dead, AudioDevice{kSystem, DeviceType::Output}));
  // With no server there is no output device to probe at all.
  EXPECT_EQ(call(app, "check_screen_capture_permission"), CommandResult(std::unexpected("Cannot get output device")));
  EXPECT_EQ(call(app, "trigger_audio_permission_request"),
            CommandResult(std::unexpected("Failed to request permission: No default input device found")));
  auto list = list_audio_devices(dead);
  ASSERT_FALSE(list.has_value());
  EXPECT_NE(list.error().find("Failed to connect to the audio server"), std::string::npos) << list.error();
}

}  // namespace
}  // namespace pexalo
