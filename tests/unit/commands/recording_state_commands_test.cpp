/*
 * Checks the commands that only report on recording: the full state object, the two single flags
 * and the list of microphones. The fixture registers them over a fake audio backend that starts
 * without devices. Tests write the shared recording state or add fake devices first, then compare
 * the JSON that comes back.
 */
#include <gtest/gtest.h>

#include "commands/recording_state.hpp"
#include "platform/fake/fake_audio.hpp"
#include "unit/commands/command_fixture.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;

class RecordingReadCommands : public testing_support::CommandFixture {
 protected:
  RecordingReadCommands() {
    app.audio_backend = &backend;
    EXPECT_TRUE(register_recording_read_commands(dispatcher).has_value());
  }
  FakeAudioBackend backend;
};

TEST_F(RecordingReadCommands, FreshStateHasNineKeysInOrder) {
  auto r = call("get_recording_state");
  ASSERT_TRUE(r.has_value());
  // Comparing the dumped text fixes the key order as well as the values. nlohmann::json keeps
  // object keys sorted, so the order is alphabetical whatever order the command fills them in.
  EXPECT_EQ(r->dump(),
            R"({"active_mic_name":null,"discard_failed":false,"failed_chunks_count":0,"finalization_failed":false,)"
            R"("is_discarding":false,"is_finalizing":false,"is_paused":false,"is_recording":false,"transcription_id":null})");
  EXPECT_EQ(call("is_recording").value(), json(false));
  EXPECT_EQ(call("is_paused").value(), json(false));
}

TEST_F(RecordingReadCommands, ReportsTheSessionFlags) {
  {
    // The inner block ends the write access before the command reads the same state.
    auto rs = app.container->state->recording_state->write();
    rs->is_recording = true;
    rs->is_paused = true;
    rs->finalization_failed = true;
    rs->active_mic_name = "USB Mic";
    rs->transcription_id = "t-9";
    // Two blank entries are enough, as the command reports the length of the queue and not its
    // contents.
    rs->failed_chunk_queue.resize(2);
    rs->session_discarded = true;  // not reported
  }
  auto r = call("get_recording_state").value();
  EXPECT_EQ(r, json({{"active_mic_name", "USB Mic"},
                     {"discard_failed", false},
                     {"failed_chunks_count", 2},
                     {"finalization_failed", true},
                     {"is_discarding", false},
                     {"is_finalizing", false},
                     {"is_paused", true},
                     {"is_recording", true},
                     {"transcription_id", "t-9"}}));
  EXPECT_EQ(call("is_recording").value(), json(true));
  EXPECT_EQ(call("is_paused").value(), json(true));
}

TEST_F(RecordingReadCommands, MicDevicesListsOnlyInputsInOrderWithDuplicates) {
  backend.add_standard_devices();
  // The twin shares its name with the standard microphone, so the same label has to appear twice;
  // merging equal names would hide a device.
  FakeDeviceSpec twin;
  twin.name = "Fake Microphone";
  backend.default_host().add_device(twin);
  EXPECT_EQ(call("get_mic_devices").value(), json({"Fake Microphone (input)", "Fake Microphone (input)"}));
}

TEST_F(RecordingReadCommands, MicDevicesPassesTheListingErrorOn) {
  // Having no devices is an empty list, not an error. Only a failed enumeration, set up next,
  // turns the reply into one.
  EXPECT_EQ(call("get_mic_devices").value(), json::array());
  backend.default_host().fail_enumeration("enumeration failed");
  auto r = call("get_mic_devices");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "enumeration failed");
}

}  // namespace
}  // namespace pexalo
