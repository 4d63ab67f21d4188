/*
 * Tests how the process replaces itself: the environment list handed to the new process, the start
 * after an update, and the cases where the restart is refused or fails. The fixture installs a
 * shell script in place of the real program; the script writes what it received to a file, which
 * the test polls for. The fake shell's exit code tells whether this process was asked to quit: 0
 * after a successful start, and no value when it must go on running.
 */
#include "app/restart.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/app.hpp"
#include "app/updater.hpp"
#include "base/file_util.hpp"
#include "platform/fake/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;

// The old entry is dropped and the new one goes to the end. PEXALO_UPDATE_RESTARTX stays, so an
// entry matches by its whole name up to the equals sign and not by a prefix.
TEST(RestartTest, EnvironmentWithReplacesAnEarlierEntry) {
  const std::vector<std::string> env = {"HOME=/home/a", "PEXALO_UPDATE_RESTART=old", "PEXALO_UPDATE_RESTARTX=keep",
                                        "PATH=/bin"};
  EXPECT_EQ(environment_with(env, kUpdateRestartVariable, "1"),
            (std::vector<std::string>{"HOME=/home/a", "PEXALO_UPDATE_RESTARTX=keep", "PATH=/bin",
                                      "PEXALO_UPDATE_RESTART=1"}));
}

class RestartAfterUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "installed executable": records the marker it was started with and its arguments.
    script = dir.path() / "pexalo";
    out = dir.path() / "started";
    // The script writes to a .tmp file and renames it, so the poller sees either no file or the
    // complete text. With the marker set to 1 and two arguments it writes 1|2; without the marker
    // the first part is the word unset.
    ASSERT_TRUE(atomic_write_file(script,
                                  "#!/bin/sh\nprintf '%s|%s' \"${PEXALO_UPDATE_RESTART-unset}\" \"$#\" > " +
                                      out.string() + ".tmp && mv " + out.string() + ".tmp " + out.string() + "\n",
                                  0755));
    UpdaterOptions options;
    options.executable = script;
    options.current_version = "1.4.0";
    app.updater = std::make_shared<Updater>(nullptr, options);
    app.shell = &shell;
    app.container = std::make_shared<Container>();
  }

  // Polls up to 500 times, 10 ms apart, which gives the started script about five seconds before
  // the answer is nullopt.
  std::optional<std::string> wait_for_start() {
    for (int i = 0; i < 500; ++i) {
      if (auto content = read_file(out)) return *content;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  TempDir dir;
  std::filesystem::path script;
  std::filesystem::path out;
  FakeShell shell;
  App app;
};

TEST_F(RestartAfterUpdateTest, StartsTheInstalledExecutableWithTheMarkerOnlyInItsEnvironment) {
  ASSERT_EQ(std::getenv("PEXALO_UPDATE_RESTART"), nullptr);
  auto r = restart_after_update(app);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(shell.exit_code(), 0);
  auto started = wait_for_start();
  ASSERT_TRUE(started);
  // The child got the marker and this process's arguments.
  EXPECT_EQ(*started, "1|" + std::to_string(current_arguments().size()));
  EXPECT_EQ(std::getenv("PEXALO_UPDATE_RESTART"), nullptr) << "this process's environment is unchanged";
}

TEST_F(RestartAfterUpdateTest, RefusedWhileARecordingRuns) {
  app.container->state->recording_state->write()->is_recording = true;
  auto r = restart_after_update(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cannot restart while a recording is in progress");
  EXPECT_FALSE(shell.exit_code());
}

TEST_F(RestartAfterUpdateTest, ALaunchFailureKeepsTheProcessRunning) {
  std::filesystem::remove(script);
  auto r = restart_application(app, false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("cannot start " + script.string())) << r.error();
  EXPECT_FALSE(shell.exit_code());
}

}  // namespace
}  // namespace pexalo
