/*
 * Runs the permission commands on fakes and compares answers and log lines. Permission is learned
 * in two ways: the microphone check asks the provider for a status, while the screen capture check
 * builds a stream on a device and takes a refusal as no permission. The permission fake is tied to
 * the audio fake, so a mode set on the one decides whether a stream can be built on the other.
 * Modes and device changes last until they are changed again, so steps within a test build on each
 * other.
 */
#include <gtest/gtest.h>

#include <future>

#include "audio/permission_probes.hpp"
#include "base/executor.hpp"
#include "base/log.hpp"
#include "commands/permissions.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/fake/fake_audio.hpp"
#include "platform/fake/fake_permissions.hpp"
#include "platform/fake/fake_shell.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Sets no executor in the App, so commands run on the thread that calls them and have answered by
// the time invoke returns.
class PermissionCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Brings the devices that the tests refer to by name, such as "Fake Microphone", "Fake Output"
    // and "Fake System Audio".
    backend.add_standard_devices();
    app.shell = &shell;
    app.container = std::make_shared<Container>();
    app.clock = &clock;
    app.audio_backend = &backend;
    app.permissions = &permissions;
    // A probe sleeps on this clock in the only thread there is. Without auto-advance nobody would
    // move the time and the test would hang.
    clock.set_auto_advance(true);
    ASSERT_TRUE(register_permissions_commands(dispatcher));
  }

  // Runs a command on the calling thread (the App has no executor).
  CommandResult call(const std::string& name) {
    std::optional<CommandResult> out;
    // Capturing a local by reference is possible only because the answer arrives before invoke
    // returns. With an executor the callback could run after `out` is gone.
    dispatcher.invoke(name, json::object(), "main", [&](const CommandResult& r) { out = r; });
    EXPECT_TRUE(out.has_value());
    return out.value_or(std::unexpected("no answer"));
  }

  FakeShell shell;
  ManualClock clock;
  FakeAudioBackend backend;
  // Keeps a pointer to the backend, which is therefore declared first and destroyed later.
  FakePermissionProvider permissions{&backend};
  App app;
  Dispatcher dispatcher{app};
};

TEST_F(PermissionCommandsTest, MicrophoneCheckFollowsTheSystemStatus) {
  struct Case {
    MicAuthorization raw;
    bool granted;
  };
  // Of the four system statuses only Authorized counts as granted. NotDetermined is false as well,
  // since nobody has been asked yet.
  for (auto [raw, granted] : {Case{MicAuthorization::Authorized, true}, Case{MicAuthorization::Denied, false},
                              Case{MicAuthorization::Restricted, false}, Case{MicAuthorization::NotDetermined, false}}) {
    permissions.set_microphone_authorization(raw);
    ScopedLogCapture cap;
    EXPECT_EQ(call("check_microphone_permission"), CommandResult(json(granted))) << static_cast<int>(raw);
    // The raw number goes into the log, so the line still tells Denied from Restricted where the
    // answer is false for both.
    EXPECT_TRUE(cap->contains(LogLevel::Info, fmt::format("🎤 [NATIVE MIC CHECK] PulseAudio authorization status: "
                                                          "{} (3=authorized)",
                                                          static_cast<int>(raw))));
    EXPECT_TRUE(cap->contains(LogLevel::Info, fmt::format("🎤 [MIC PERMISSION CHECK] Microphone permission result: {}", granted)));
  }
  EXPECT_EQ(map_mic_authorization(MicAuthorization::Restricted), MicPermissionStatus::Denied);
  // Relies on the loop having ended with NotDetermined. Unlike Restricted, which is folded into
  // Denied, this status keeps a name of its own.
  EXPECT_EQ(to_string(native_microphone_permission_status(permissions)), "NotDetermined");
}

TEST_F(PermissionCommandsTest, MicrophoneGrantedAfterARequest) {
  permissions.set_microphone(FakePermissionMode::GrantedAfterRequest);
  EXPECT_EQ(call("check_microphone_permission"), CommandResult(json(false)));
  ScopedLogCapture cap;
  // The request answers null whatever the user decides. The decision shows in the log and in the
  // next check.
  EXPECT_EQ(call("trigger_microphone_permission_request"), CommandResult(json(nullptr)));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "🎤 [NATIVE MIC REQUEST] PulseAudio requestAccess result: true"));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "🎤 [MIC PERMISSION] User responded, granted: true"));
  EXPECT_EQ(call("check_microphone_permission"), CommandResult(json(true)));

  permissions.set_microphone(FakePermissionMode::Denied);
  EXPECT_EQ(call("trigger_microphone_permission_request"), CommandResult(json(nullptr)));
  EXPECT_EQ(call("check_microphone_permission"), CommandResult(json(false)));
  // Three checks and two requests were made, and the count is 2, so checking does not itself ask
  // the user.
  EXPECT_EQ(permissions.microphone_requests(), 2);
}

TEST_F(PermissionCommandsTest, MicrophoneRequestWaitsForTheAnswer) {
  permissions.set_microphone(FakePermissionMode::GrantedAfterRequest);
  permissions.hold_microphone_requests(true);
  // Needs a thread of its own, because call() blocks until the held request is answered.
  auto answer = std::async(std::launch::async, [&] { return call("trigger_microphone_permission_request"); });
  while (permissions.microphone_requests() == 0) std::this_thread::sleep_for(1ms);
  // Still unanswered after 50 ms, although the request has already reached the provider: the
  // command really waits for the user.
  EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
  permissions.answer_held_requests();
  EXPECT_EQ(answer.get(), CommandResult(json(nullptr)));

  // A system that gives up without answering.
  auto dropped = std::async(std::launch::async, [&] { return call("trigger_microphone_permission_request"); });
  while (permissions.microphone_requests() == 1) std::this_thread::sleep_for(1ms);
  // The count has passed 1, so the second request is already held. Dropping earlier would miss it
  // and leave the command waiting forever.
  permissions.drop_held_requests();
  EXPECT_EQ(dropped.get(), CommandResult(std::unexpected("Failed to receive permission result: channel closed")));
}

TEST_F(PermissionCommandsTest, ScreenCaptureCheckProbesTheDefaultSystemAudioSource) {
  ScopedLogCapture cap;
  EXPECT_EQ(call("check_screen_capture_permission"), CommandResult(json(true)));
  // Comparing the whole list also fixes the order of the lines and rules out extra ones at this
  // level.
  EXPECT_EQ(cap->messages(LogLevel::Info),
            (std::vector<std::string>{
                "🖥️ [SCREEN PERMISSION CHECK] Checking screen capture permission only",
                "🔊 Got output device: Fake System Audio (output)",
                "🔊 [OUTPUT TEST] Testing permission for device: Fake System Audio (output)",
                "🔊 [OUTPUT TEST] Getting device and config...",
                "🔊 [OUTPUT TEST] Got device and config, testing stream creation...",
                "🔊 [OUTPUT TEST] ✅ Successfully created stream - permission granted",
                "🖥️ [SCREEN PERMISSION CHECK] Screen capture permission result: true"}));
  // The probe's stream is built, never started, and released.
  auto streams = backend.streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].play_calls, 0);
  EXPECT_EQ(streams[0].state, FakeStreamState::Released);
  EXPECT_EQ(streams[0].config, (StreamConfig{2, 48000, std::nullopt}));

  permissions.set_screen_capture(FakePermissionMode::Denied);
  cap.sink().clear();
  EXPECT_EQ(call("check_screen_capture_permission"), CommandResult(json(false)));
  // A stream that cannot be built is read as missing permission, so the command succeeds with
  // false and the reason is found only in the log.
  EXPECT_TRUE(cap->contains(LogLevel::Info, "🔊 [OUTPUT TEST] ❌ Stream creation failed: Access denied: screen recording "
                                            "is not permitted — assuming no permission"));

  permissions.set_screen_capture(FakePermissionMode::GrantedAfterRequest);
  // The probe does not trigger the request, so the answer stays false until the request command
  // has run.
  EXPECT_EQ(call("check_screen_capture_permission"), CommandResult(json(false)));
  EXPECT_EQ(call("trigger_screen_capture_permission_request"), CommandResult(json(nullptr)));
  EXPECT_EQ(call("check_screen_capture_permission"), CommandResult(json(true)));
}

TEST_F(PermissionCommandsTest, ScreenCaptureCheckWithoutSystemAudioSources) {
  // No source: the default output device is probed and not found among the sources.
  backend.system_audio_host().remove_device("Fake System Audio");
  ScopedLogCapture cap;
  // The fallback device is looked up among the system audio sources, where "Fake Output" does not
  // exist. That failed lookup counts as no permission, not as an error.
  EXPECT_EQ(call("check_screen_capture_permission"), CommandResult(json(false)));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "🔊 [OUTPUT TEST] ❌ Failed to get device config: Device not found: Fake Output"));

  // A host that cannot enumerate: its error is in the line.
  backend.system_audio_host().fail_enumeration("no shareable content");
  EXPECT_EQ(call("check_screen_capture_permission"), CommandResult(json(false)));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "🔊 [OUTPUT TEST] ❌ Failed to get device config: no shareable content"));

  // Nothing at all to probe.
  backend.default_host().remove_device("Fake Output");
  // Having no device to probe is a rejection, whereas a device that fails its probe gives false.
  // The combined audio check shares this step and rejects with the same text.
  EXPECT_EQ(call("check_screen_capture_permission"), CommandResult(std::unexpected("Cannot get output device")));
  EXPECT_EQ(call("check_audio_permissions"), CommandResult(std::unexpected("Cannot get output device")));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "🔊 Cannot get output device: No default output device found"));
}

TEST_F(PermissionCommandsTest, AudioCheckRunsBothProbes) {
  struct Case {
    FakePermissionMode mic;
    FakePermissionMode screen;
    std::string line;
    bool overall;
  };
  // The overall answer is true only when both are. The second case also shows that a failed input
  // probe does not skip the output probe: Output is still reported as true.
  const std::vector<Case> cases = {
      {FakePermissionMode::Granted, FakePermissionMode::Granted, "Input: true, Output: true, Overall: true", true},
      {FakePermissionMode::Denied, FakePermissionMode::Granted, "Input: false, Output: true, Overall: false", false},
      {FakePermissionMode::Granted, FakePermissionMode::Denied, "Input: true, Output: false, Overall: false", false},
  };
  for (const auto& c : cases) {
    // The provider keeps its modes between rounds, so both are set each time.
    permissions.set_microphone(c.mic);
    permissions.set_screen_capture(c.screen);
    ScopedLogCapture cap;
    EXPECT_EQ(call("check_audio_permissions"), CommandResult(json(c.overall))) << c.line;
    EXPECT_TRUE(cap->contains(LogLevel::Info, "🔊 [PERMISSION CHECK] Final result - " + c.line)) << c.line;
  }
}

TEST_F(PermissionCommandsTest, MicrophoneProbeUsesTheDefaultMicrophoneBriefly) {
  EXPECT_EQ(call("trigger_audio_permission_request"), CommandResult(json(nullptr)));
  auto streams = backend.streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].device, "Fake Microphone");
  // This probe starts its stream once, unlike the screen capture probe, which builds one and does
  // not play it.
  EXPECT_EQ(streams[0].play_calls, 1);
  EXPECT_EQ(streams[0].state, FakeStreamState::Released);
  // The stream is kept for 100 ms by the manual clock, so the test spends no real time on it.
  EXPECT_EQ(clock.sleeps(), (std::vector<Duration>{100ms}));

  auto s = FakeDeviceSpec{};
  s.name = "Refusing Mic";
  // Makes building a stream on this device fail. The probe must pick it up as the new default,
  // since "Fake Microphone" still works.
  s.build_error = "Access denied";
  backend.default_host().add_device(s);
  backend.default_host().set_default_input("Refusing Mic");
  ScopedLogCapture cap;
  EXPECT_EQ(call("trigger_audio_permission_request"),
            CommandResult(std::unexpected("Failed to request permission: Access denied")));
  EXPECT_TRUE(cap->contains(LogLevel::Error, "Failed to trigger permission: Access denied"));

  // With no default input the lookup itself fails, one step before a stream is built. The page
  // gets the same prefix for both failures.
  backend.default_host().set_default_input(std::nullopt);
  EXPECT_EQ(call("trigger_audio_permission_request"),
            CommandResult(std::unexpected("Failed to request permission: No default input device found")));
}

TEST_F(PermissionCommandsTest, SettingsPanes) {
  EXPECT_EQ(call("open_microphone_settings"), CommandResult(json(nullptr)));
  EXPECT_EQ(call("open_screen_capture_settings"), CommandResult(json(nullptr)));
  EXPECT_EQ(permissions.opened_settings(), (std::vector<std::string>{"microphone", "screen_capture"}));
  // The error stays set, so both panes fail from here on with the same wrapped text.
  permissions.set_open_settings_error("No such file or directory");
  EXPECT_EQ(call("open_microphone_settings"),
            CommandResult(std::unexpected("Failed to open settings: No such file or directory")));
  EXPECT_EQ(call("open_screen_capture_settings"),
            CommandResult(std::unexpected("Failed to open settings: No such file or directory")));
}

TEST(FakePermissionModeTest, ParsesScriptNames) {
  EXPECT_EQ(parse_fake_permission_mode("granted"), FakePermissionMode::Granted);
  EXPECT_EQ(parse_fake_permission_mode("denied"), FakePermissionMode::Denied);
  EXPECT_EQ(parse_fake_permission_mode("granted-after-request"), FakePermissionMode::GrantedAfterRequest);
  // An unknown name gives nullopt and not some default mode, so a misspelt script can be noticed.
  EXPECT_EQ(parse_fake_permission_mode("maybe"), std::nullopt);
}

}  // namespace
}  // namespace pexalo
