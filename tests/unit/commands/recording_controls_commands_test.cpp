/*
 * Runs the recording control commands by name through a dispatcher, with a fake audio backend
 * standing in for real devices, and compares replies and error texts word for word. The fixture
 * registers two groups of commands, and the tests then change the shared recording state directly,
 * call a command and read the state back. The file-reading tests create real files, a symlink and
 * a pipe, so the path rules are checked against an actual file system.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/state.hpp"
#include "audio/device.hpp"
#include "commands/recording_controls.hpp"
#include "commands/recording_misc.hpp"
#include "platform/fake/fake_audio.hpp"
#include "unit/commands/command_fixture.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

class RecordingControlCommands : public testing_support::CommandFixture {
 protected:
  RecordingControlCommands() {
    // The app holds a plain pointer to the member below. Members are built before the constructor
    // body runs, so the backend already exists here.
    app.audio_backend = &backend;
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function and
    // cannot be used in a constructor.
    EXPECT_TRUE(register_recording_control_commands(dispatcher).has_value());
    EXPECT_TRUE(register_recording_misc_commands(dispatcher).has_value());
    fs::create_directories(app.data_dir);
  }
  RecordingState& recording() { return *app.container->state->recording_state->write(); }
  fs::path write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given. The stream is a temporary, so the file is flushed and
    // closed before the path is returned to a caller that reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  FakeAudioBackend backend;
};

TEST_F(RecordingControlCommands, PauseResumeAndSwitchAnswerNullOrTheErrorText) {
  for (const char* name : {"pause_recording", "resume_recording"}) {
    EXPECT_EQ(call(name).error(), "Recording error: No recording in progress") << name;
  }
  // An empty args object parses, so with no device named the answer still comes from the check for
  // a running recording.
  EXPECT_EQ(call("switch_recording_devices", {{"args", json::object()}}).error(),
            "Recording error: No recording in progress");

  // The flag alone makes the commands treat a recording as running; no recorder is started.
  recording().is_recording = true;
  EXPECT_EQ(call("pause_recording").value(), json(nullptr));
  EXPECT_TRUE(recording().is_paused);
  EXPECT_EQ(call("resume_recording").value(), json(nullptr));
  EXPECT_FALSE(recording().is_paused);
  // The "(input)" ending tells the command the device type and is cut off before the name is
  // stored, so "Studio Mic (input)" becomes "Studio Mic" in the state.
  EXPECT_EQ(call("switch_recording_devices", {{"args", {{"mic_device", "Studio Mic (input)"}}}}).value(),
            json(nullptr));
  EXPECT_EQ(recording().active_mic_name, "Studio Mic");
  EXPECT_EQ(call("switch_recording_devices", {{"args", {{"mic_device", "Studio Mic"}}}}).error(),
            "Audio device error: Invalid microphone device: Device type (input/output) not specified in the name");
}

TEST_F(RecordingControlCommands, SwitchWithBadOrMissingArgsIsRefusedBeforeItRuns) {
  // With a recording marked as running, the refusals below can only come from the arguments, not
  // from "No recording in progress".
  recording().is_recording = true;
  EXPECT_EQ(call("switch_recording_devices").error(),
            "invalid args `args` for command `switch_recording_devices`: command switch_recording_devices missing "
            "required key args");
  // An array is read as the struct's fields by position, so one element is one short of the two
  // expected.
  EXPECT_EQ(call("switch_recording_devices", {{"args", json::array({"A (input)"})}}).error(),
            "invalid args `args` for command `switch_recording_devices`: invalid length 1, expected struct "
            "DeviceSwitchArgs with 2 elements");
  EXPECT_FALSE(recording().device_switch_requested);
}

TEST_F(RecordingControlCommands, DefaultMicNameIsTheBareName) {
  backend.add_standard_devices();
  EXPECT_EQ(call("get_default_mic_name").value(), json("Fake Microphone"));
  backend.default_host().set_default_input(std::nullopt);
  auto r = call("get_default_mic_name");
  ASSERT_FALSE(r.has_value());
  // Compared with the backend helper's own error, so the command has to pass that text on
  // unchanged.
  EXPECT_EQ(r.error(), default_input_device(backend).error());
}

TEST_F(RecordingControlCommands, ReadAudioFileAnswersTheBytesOfAFileInTheDataFolder) {
  // The explicit length 4 is needed because the data starts with a zero byte, at which a string
  // built from the bare literal would end. The third byte must come back as 255, not as a negative
  // number.
  const auto chunk = write_file(app.data_dir / "failed_chunks" / "t-1" / "a.bin", std::string("\x00\x7f\xff\x10", 4));
  // What the page receives: the reply text.
  const auto answered = [&](const fs::path& p) { return command_value_json(call("read_audio_file", {{"filePath", p.string()}}).value()); };
  EXPECT_EQ(answered(chunk), "[0,127,255,16]");
  const auto empty = write_file(app.data_dir / "empty.bin", "");
  EXPECT_EQ(answered(empty), "[]");
  // A path that only passes through the folder's parent and back in still names a file inside.
  const auto round_about = app.data_dir / ".." / app.data_dir.filename() / "empty.bin";
  EXPECT_EQ(answered(round_about), "[]");
}

TEST_F(RecordingControlCommands, ReadAudioFileRefusesWhatLiesOutsideOrIsNotAPlainFile) {
  const auto outside = write_file(tmp.path() / "secret.txt", "secret");
  // The link's own path is inside the data folder and only its target is outside, so this case
  // passes only if links are resolved before the folder check.
  fs::create_symlink(outside, app.data_dir / "link.bin");
  // A plain open of a pipe for reading waits until a writer appears, so the command has to refuse
  // it by file type instead of trying to read it.
  const auto fifo = app.data_dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A sibling folder whose name starts with the data folder's name is not inside it.
  const auto sibling = write_file(fs::path(app.data_dir.string() + "-other") / "x.bin", "x");
  struct Case {
    fs::path path;
    std::string error;
  };
  // The data folder itself counts as outside, since only what lies below it may be read. A missing
  // file inside the folder gets the system's error instead of the outside refusal.
  const Case cases[] = {
      {outside, "Failed to read audio file: path is outside the app data folder"},
      {app.data_dir / "link.bin", "Failed to read audio file: path is outside the app data folder"},
      {app.data_dir / ".." / "secret.txt", "Failed to read audio file: path is outside the app data folder"},
      {sibling, "Failed to read audio file: path is outside the app data folder"},
      {app.data_dir, "Failed to read audio file: path is outside the app data folder"},
      {"/etc/passwd", "Failed to read audio file: path is outside the app data folder"},
      {app.data_dir / "missing.bin", "Failed to read audio file: No such file or directory (os error 2)"},
      {fifo, "Failed to read audio file: not a regular file"},
  };
  for (const auto& c : cases) {
    auto r = call("read_audio_file", {{"filePath", c.path.string()}});
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
}

TEST_F(RecordingControlCommands, ReadAudioFileHasASizeCapAndChecksItsArgument) {
  // Eleven bytes are refused with a cap of 10 and read with a cap of 11, so the cap is inclusive.
  // Calling the helper directly allows a tiny cap, and its error lacks the "Failed to read audio
  // file: " prefix seen in the command's replies.
  const auto big = write_file(app.data_dir / "big.bin", std::string(11, 'a'));
  EXPECT_EQ(read_audio_file_in(app.data_dir, big, 10).error(), "file is larger than 10 bytes");
  EXPECT_EQ(read_audio_file_in(app.data_dir, big, 11).value().size(), 11u);
  EXPECT_EQ(call("read_audio_file").error(),
            "invalid args `filePath` for command `read_audio_file`: command read_audio_file missing required key filePath");
  EXPECT_EQ(call("read_audio_file", {{"filePath", 5}}).error(),
            "invalid args `filePath` for command `read_audio_file`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace pexalo
