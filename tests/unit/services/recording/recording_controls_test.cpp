/*
 * Checks the pause, resume and device switch commands on a bare AppState, with no processing loop
 * running, and the decoding of the switch arguments from JSON. The commands leave their result in
 * the shared state: pause and resume set a flag, while a switch stores the target devices, the
 * active microphone name and a request flag. The tests read these back together with the returned
 * errors and the log lines. Commands are refused unless a recording is marked as running, so most
 * tests call start() first.
 */
#include "services/recording/recording_controls.hpp"

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "audio/device.hpp"
#include "base/log.hpp"
#include "platform/fake/fake_audio.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;

class RecordingControls : public ::testing::Test {
 protected:
  // Sets the flag that the commands look at and nothing more; no stream or loop is started.
  void start() { state.recording_state->write()->is_recording = true; }
  // Returns a copy of the pointer, so the read access to the state ends with the call.
  std::shared_ptr<AudioDevice> queued_mic() { return state.audio_state->read()->mic_device; }
  std::shared_ptr<AudioDevice> queued_system() { return state.audio_state->read()->system_device; }

  AppState state;
  // Has no devices until a test adds them, so looking up the default input fails unless
  // add_standard_devices() was called.
  FakeAudioBackend backend;
  ScopedLogCapture logs;
};

TEST_F(RecordingControls, PauseAndResumeOnlyWhileRecordingAndRepeatable) {
  EXPECT_EQ(pause_recording(state).error().display(), "Recording error: No recording in progress");
  EXPECT_EQ(resume_recording(state).error().display(), "Recording error: No recording in progress");
  EXPECT_FALSE(state.recording_state->read()->is_paused);

  start();
  ASSERT_TRUE(pause_recording(state).has_value());
  ASSERT_TRUE(pause_recording(state).has_value());
  EXPECT_TRUE(state.recording_state->read()->is_paused);
  ASSERT_TRUE(resume_recording(state).has_value());
  ASSERT_TRUE(resume_recording(state).has_value());
  EXPECT_FALSE(state.recording_state->read()->is_paused);
  // A repeated call succeeds and logs its line again, hence two of each. The two refused calls at
  // the top add no line.
  EXPECT_EQ(logs.sink().messages(LogLevel::Info),
            (std::vector<std::string>{"Recording paused", "Recording paused", "Recording resumed", "Recording resumed"}));

  // Finalizing or discarding does not stop pause and resume while the recording still runs.
  state.recording_state->write()->is_finalizing = true;
  EXPECT_TRUE(pause_recording(state).has_value());
}

TEST_F(RecordingControls, SwitchRefusedWhenIdleChangesNothing) {
  auto r = switch_devices(state, &backend, {"Studio Mic (input)", std::nullopt});
  EXPECT_EQ(r.error().display(), "Recording error: No recording in progress");
  // The refusal comes before anything is written: neither the target nor the request flag is
  // touched.
  EXPECT_FALSE(queued_mic());
  EXPECT_FALSE(state.recording_state->read()->device_switch_requested);
}

TEST_F(RecordingControls, SwitchQueuesNamedDevices) {
  start();
  // The backend is empty here, so named devices are evidently queued without checking that they
  // exist. The suffix in brackets becomes the device type and is cut from the name.
  ASSERT_TRUE(switch_devices(state, &backend, {"Studio Mic (input)", "Display 1 (output)"}).has_value());
  EXPECT_EQ(*queued_mic(), (AudioDevice{"Studio Mic", DeviceType::Input}));
  EXPECT_EQ(*queued_system(), (AudioDevice{"Display 1", DeviceType::Output}));
  auto rs = state.recording_state->read();
  EXPECT_TRUE(rs->device_switch_requested);
  EXPECT_EQ(rs->active_mic_name, "Studio Mic");
  // The log shows the names as they were given, with the suffix, while the state holds them
  // without it.
  EXPECT_TRUE(logs->contains(LogLevel::Info,
                             R"x(Switching recording devices: mic=Some("Studio Mic (input)"), system=Some("Display 1 (output)"))x"));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Device switch request queued"));
}

TEST_F(RecordingControls, SwitchWithoutMicFollowsTheDefaultAndKeepsQueuedSystemTarget) {
  backend.add_standard_devices();
  start();
  {
    // The inner block ends this write access before switch_devices() needs the same state.
    auto audio = state.audio_state->write();
    audio->system_device = std::make_shared<AudioDevice>(AudioDevice{"Earlier", DeviceType::Output});
  }
  state.recording_state->write()->active_mic_name = "Studio Mic";
  // The two missing names are treated differently: without a microphone the system default is
  // looked up and queued, while a missing system device leaves the earlier target in place.
  ASSERT_TRUE(switch_devices(state, &backend, {}).has_value());
  EXPECT_EQ(*queued_mic(), (AudioDevice{"Fake Microphone", DeviceType::Input}));
  EXPECT_EQ(queued_system()->name, "Earlier");
  // Cleared because the microphone now follows the default and is no longer one chosen by name.
  EXPECT_FALSE(state.recording_state->read()->active_mic_name);
  EXPECT_TRUE(state.recording_state->read()->device_switch_requested);
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Switching recording devices: mic=None, system=None"));
}

TEST_F(RecordingControls, SwitchWithoutResolvableDefaultStillRequestsTheSwitch) {
  start();  // no devices at all
  auto earlier = std::make_shared<AudioDevice>(AudioDevice{"Old Mic", DeviceType::Input});
  state.audio_state->write()->mic_device = earlier;
  state.recording_state->write()->active_mic_name = "Old Mic";
  ASSERT_TRUE(switch_devices(state, &backend, {}).has_value());
  // Compares the pointers, so the earlier target must be the very same object and not an equal
  // copy.
  EXPECT_EQ(queued_mic(), earlier);
  EXPECT_FALSE(state.recording_state->read()->active_mic_name);
  // The switch is still requested after the failed lookup, which costs one warning and no error.
  EXPECT_TRUE(state.recording_state->read()->device_switch_requested);
  ASSERT_EQ(logs.sink().messages(LogLevel::Warn).size(), 1u);
  EXPECT_TRUE(logs.sink().messages(LogLevel::Warn)[0].starts_with("Cannot resolve system default input device: "));
}

TEST_F(RecordingControls, MalformedNamesRejectAndQueueNothing) {
  start();
  state.recording_state->write()->active_mic_name = "Kept";
  struct Case {
    DeviceSwitchArgs args;
    std::string error;
  };
  // In the second row the microphone name is valid and the system name is not. Nothing may be
  // queued there either, so both names have to be parsed before the first write.
  const Case cases[] = {
      {{"Studio Mic", std::nullopt},
       "Audio device error: Invalid microphone device: Device type (input/output) not specified in the name"},
      {{"Studio Mic (input)", "Display"},
       "Audio device error: Invalid system device: Device type (input/output) not specified in the name"},
      // A malformed microphone is reported even when the system name is malformed too.
      {{"", "Display"}, "Audio device error: Invalid microphone device: Device name cannot be empty"},
  };
  // All rows share one state. That works because each refused call must leave it unchanged,
  // including the name set above.
  for (const auto& c : cases) {
    auto r = switch_devices(state, &backend, c.args);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), c.error);
    EXPECT_FALSE(queued_mic());
    EXPECT_FALSE(queued_system());
    EXPECT_FALSE(state.recording_state->read()->device_switch_requested);
    EXPECT_EQ(state.recording_state->read()->active_mic_name, "Kept");
  }
}

TEST_F(RecordingControls, OutputSuffixOnMicAndUnknownNamesAreQueuedAsGiven) {
  start();
  ASSERT_TRUE(switch_devices(state, &backend, {"Nowhere Speaker (output)", std::nullopt}).has_value());
  // The type comes from the suffix and not from the argument's position, so the microphone slot
  // can hold an output device.
  EXPECT_EQ(*queued_mic(), (AudioDevice{"Nowhere Speaker", DeviceType::Output}));
}

// An object may leave out keys, set them to null or carry unknown ones. An array must have exactly
// two elements, and too few and too many give different messages.
TEST(DeviceSwitchArgsReader, AcceptedAndRefusedForms) {
  using Args = DeviceSwitchArgs;
  struct Case {
    json input;
    std::expected<Args, std::string> expected;
  };
  // Braces around pairs that begin with a string make a JSON object in nlohmann::json, so the
  // array rows need json::array to be read as arrays.
  const Case cases[] = {
      {json::object(), Args{}},
      {{{"mic_device", "A (input)"}}, Args{"A (input)", std::nullopt}},
      {{{"mic_device", nullptr}, {"system_device", "S (output)"}, {"other", 5}}, Args{std::nullopt, "S (output)"}},
      {json::array({nullptr, nullptr}), Args{}},
      {json::array({"A (input)", "S (output)"}), Args{"A (input)", "S (output)"}},
      {json::array({"A (input)"}),
       std::unexpected("invalid length 1, expected struct DeviceSwitchArgs with 2 elements")},
      {json::array({nullptr, nullptr, nullptr}), std::unexpected("invalid length 3, expected fewer elements in array")},
      {"A (input)", std::unexpected(R"x(invalid type: string "A (input)", expected struct DeviceSwitchArgs)x")},
      {nullptr, std::unexpected("invalid type: null, expected struct DeviceSwitchArgs")},
      {{{"mic_device", 5}}, std::unexpected("invalid type: integer `5`, expected a string")},
      {json::array({nullptr, true}), std::unexpected("invalid type: boolean `true`, expected a string")},
  };
  for (const auto& c : cases) {
    // Compares the decoded value or the error text, whichever the row expects, and prints the
    // input when they differ.
    EXPECT_EQ(decode_value<DeviceSwitchArgs>(c.input), c.expected) << c.input.dump();
  }
}

}  // namespace
}  // namespace pexalo
