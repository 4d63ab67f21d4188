// What a recording's start and end tell the user and the log: the session notice before its id is
// stored, a refused power assertion, and a tray refresh that fails at the end of a stop or a
// discard (logged with the line of the step that asked for it; the stop or discard answers as it
// would have).

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "platform/fake/fake_desktop_hooks.hpp"
#include "services/recording/recording_controls.hpp"
#include "services/recording/recording_service.hpp"
#include "support/recording_harness.hpp"

namespace pexalo {
namespace {

using testing_support::meeting_path;
using testing_support::process_path;
using testing_support::RecordingHarness;

TEST(RecordingTrayRefresh, AFailedRefreshIsLoggedWithTheLineOfItsStep) {
  struct Row {
    const char* name;
    bool discard;
    int status;  // the service's answer to the process or delete request
    bool succeeds;
    const char* line;
  };
  const Row rows[] = {
      {"stopped", false, 200, true, "Failed to update system tray menu after stopping recording: System tray error: gone"},
      {"stop refused outright", false, 404, false, "Failed to update system tray menu after cleanup: System tray error: gone"},
      {"discarded", true, 204, true, "Failed to update system tray menu after discarding recording: System tray error: gone"},
      {"discard refused outright", true, 404, false, "Failed to update system tray menu after cleanup: System tray error: gone"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingHarness h;
    FakeDesktopHooks hooks;
    hooks.fail("update_system_tray_menu", "System tray error: gone");
    h.app.hooks = &hooks;
    if (row.discard) {
      h.server.script("DELETE", meeting_path("t-1"), {}, ScriptedResponse{row.status, "{}"});
    } else {
      h.server.script("PATCH", process_path("t-1"), {}, ScriptedResponse{row.status, "{}"});
    }
    ASSERT_TRUE(h.service->start_recording());
    ScopedLogCapture logs;
    auto r = row.discard ? h.service->discard_recording() : h.service->stop_recording();
    EXPECT_EQ(r.has_value(), row.succeeds);
    EXPECT_TRUE(logs->contains(LogLevel::Error, row.line));
    EXPECT_EQ(hooks.calls(), std::vector<std::string>{"update_system_tray_menu"});
    h.app.hooks = nullptr;
  }
}

TEST(RecordingStartNotices, TheSessionNoticePrecedesTheStoredIdAndARefusedAssertionIsOneWarning) {
  RecordingHarness h;
  h.power.refuse = true;
  std::vector<std::optional<std::string>> id_at_notice;
  h.shell.on_emit([&](const EmittedEvent& e) {
    if (e.name == "transcription-session-started") {
      id_at_notice.push_back(h.app.container->state->recording_state->read()->transcription_id);
    }
  });
  ScopedLogCapture logs;
  ASSERT_TRUE(h.service->start_recording());
  ASSERT_EQ(id_at_notice.size(), 1u);
  EXPECT_EQ(id_at_notice[0], std::nullopt);
  EXPECT_EQ(h.app.container->state->recording_state->read()->transcription_id, "t-1");
  EXPECT_TRUE(logs->contains(LogLevel::Warn, "Failed to create power assertion - system may sleep during recording"));
  EXPECT_TRUE(h.service->is_recording());
}

TEST(RecordingStartDeviceSwitch, TargetsOfAnEarlierSessionGoAndOneAskedForDuringTheStartStays) {
  RecordingHarness h;
  AppState& state = *h.app.container->state;
  state.audio_state->write()->system_device = std::make_shared<AudioDevice>(AudioDevice{"Old Out", DeviceType::Output});
  state.recording_state->write()->device_switch_requested = true;
  // The page asks for another microphone while the session is being created.
  std::optional<std::expected<void, AppError>> asked;
  h.shell.on_emit([&](const EmittedEvent& e) {
    if (e.name == "transcription-session-started") {
      asked = switch_devices(state, &h.backend, DeviceSwitchArgs{std::string("USB Mic (input)"), std::nullopt});
    }
  });
  ASSERT_TRUE(h.service->start_recording());
  ASSERT_TRUE(asked && *asked);
  EXPECT_TRUE(state.recording_state->read()->device_switch_requested);
  auto audio = state.audio_state->read();
  ASSERT_TRUE(audio->mic_device);
  EXPECT_EQ(audio->mic_device->name, "USB Mic");
  EXPECT_EQ(audio->system_device, nullptr) << "the earlier session's target is gone";
}

}  // namespace
}  // namespace pexalo
