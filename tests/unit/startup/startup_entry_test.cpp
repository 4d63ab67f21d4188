// The whole start-up of a process (pexalo-startup-probe: the product's entry and assembly on the
// fake shell): its standard error, its log and its exit code when the build-time context fails,
// when a start-up step fails, and after an update restart.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace pexalo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A file that cannot be opened gives an empty string. A HasSubstr check then fails, but a
// Not(HasSubstr) check passes, so a negative check needs a positive one beside it.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An exit_code of -1 means that the probe was never started, since a real exit status lies between
// 0 and 255.
struct ProbeRun {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::string log_file;
  std::chrono::milliseconds elapsed{0};
};

// Runs the probe with `args` and the extra environment entries; PEXALO_UPDATE_RESTART is removed
// from the inherited environment unless given.
ProbeRun run_probe(const TempDir& dir, std::vector<std::string> args, std::map<std::string, std::string> extra_env = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // PROBE_DIR is dropped as well, so the entry added below is the only one. The "=" in both
    // prefixes keeps longer variable names that merely begin the same.
    if (entry.starts_with("PEXALO_UPDATE_RESTART=") || entry.starts_with("PROBE_DIR=")) continue;
    env.push_back(entry);
  }
  env.push_back("PROBE_DIR=" + dir.path().string());
  for (const auto& [k, v] : extra_env) env.push_back(k + "=" + v);
  // The pointers refer to the strings inside env, so env must not grow or change from here until
  // the spawn.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string program = PEXALO_STARTUP_PROBE;
  // argv[0] is the program by convention. It goes in before the pointers are taken, because
  // inserting may move the strings.
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const auto out_path = dir.path() / "stdout";
  const auto err_path = dir.path() / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to files and not to pipes, so the probe cannot stall on a full pipe while the
  // parent sits in waitpid.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = -1;
  ProbeRun run;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself; there is no child to wait for in that case.
  if (rc != 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // Death by a signal is mapped the way shells do it: signal 6 gives 134, which the exit codes 0,
  // 1 and 101 expected here cannot be mistaken for.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  run.log_file = slurp(dir.path() / "logs" / "pexalo.log");
  return run;
}

TEST(StartupEntryTest, AContextThatCannotBeCreatedEndsTheProcessWith101AndOneNotice) {
  TempDir dir;
  const ProbeRun run = run_probe(dir, {"--fail-context=the window table names no main window"});
  EXPECT_EQ(run.exit_code, 101);
  // Compared as a whole, so a second notice or any stray line on standard error fails the test.
  EXPECT_EQ(run.err,
            "Starting application...\n"
            "The generated build-time context failed during creation: the window table names no main window\n");
  EXPECT_THAT(run.out, Not(HasSubstr("steps:")));
}

TEST(StartupEntryTest, ALaunchHandedToTheRunningInstanceEndsWith0BeforeTheContextIsBuilt) {
  TempDir dir;
  // The context would fail if it were built: the hand-over comes first.
  const ProbeRun run = run_probe(dir, {"--another-instance", "--fail-context=built after all"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "Starting application...\n");
  EXPECT_THAT(run.log_file, HasSubstr("Handed the launch to the running instance"));
  EXPECT_THAT(run.out, Not(HasSubstr("initialize_windows")));
}

TEST(StartupEntryTest, AFailedStartUpStepEndsTheProcessWith1AndTheStartFailureLine) {
  // steps_run lists the steps up to and including the one that fails.
  struct Row {
    std::string step;
    std::string display;
    std::string steps_run;
  };
  for (const Row& row : {
           Row{"create_system_tray", "System tray error: Failed to build system tray: no indicator",
               "steps: create_services initialize_windows create_system_tray"},
           Row{"register_global_shortcuts", "GTK error: the shortcut facility is unavailable",
               "steps: create_services initialize_windows create_system_tray setup_tray_event_handler "
               "setup_quit_handler verify_autostart_on_startup setup_notification_event_listeners "
               "register_global_shortcuts"},
       }) {
    SCOPED_TRACE(row.step);
    TempDir dir;
    const ProbeRun run = run_probe(dir, {"--fail-step=" + row.step});
    EXPECT_EQ(run.exit_code, 1);
    // Once the services exist, the failure is reported through the log, and standard error keeps
    // only its first line.
    EXPECT_EQ(run.err, "Starting application...\n");
    const std::string line = "Application failed to start: " + row.display;
    // The log sink writes standard output and the log file; the line carries the product's target.
    EXPECT_THAT(run.out, HasSubstr(line));
    EXPECT_THAT(run.log_file, HasSubstr(line));
    EXPECT_THAT(run.log_file, HasSubstr("Pexalo"));
    // The line break after the list matters: without it, a probe that went on to further steps
    // would match as well.
    EXPECT_THAT(run.out, HasSubstr(row.steps_run + "\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("Application setup complete")));
  }
}

TEST(StartupEntryTest, AServiceThatCannotBeCreatedBeforeTheLogExistsStillReportsTheStartFailure) {
  TempDir dir;
  const ProbeRun run = run_probe(dir, {"--fail-step=create_services"});
  EXPECT_EQ(run.exit_code, 1);
  // create_services is the first step, and here the failure line goes to standard error, unlike
  // failures in later steps.
  EXPECT_EQ(run.err,
            "Starting application...\n"
            "Application failed to start: Recording error: the recording service cannot start\n");
}

TEST(StartupEntryTest, TheUpdateRestartMarkerIsConsumedWithItsNoticeAndDelay) {
  TempDir dir;
  const ProbeRun run = run_probe(dir, {}, {{"PEXALO_UPDATE_RESTART", "1"}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err,
            "Restarting after update \xE2\x80\x94 waiting for previous instance to exit\n"
            "Starting application...\n");
  EXPECT_THAT(run.out, HasSubstr("restart-wait: 1500\n"));
  // Only a lower bound, as the measured time covers the whole life of the process and varies with
  // the machine.
  EXPECT_GE(run.elapsed, std::chrono::milliseconds(1500));
  EXPECT_THAT(run.out, HasSubstr("marker-after-start: absent\n"));
  EXPECT_THAT(run.out, HasSubstr("Application setup complete"));
}

TEST(StartupEntryTest, WithoutTheMarkerOrWithOneThatIsNotTextTheStartIsImmediate) {
  struct Row {
    std::map<std::string, std::string> env;
    std::string marker_after;
  };
  // The bytes 0xFF 0xFE are not valid UTF-8. Such a marker causes neither the notice nor the wait,
  // and it is also left in the environment, whereas the valid one in the test above is removed.
  for (const Row& row : {Row{{}, "absent"}, Row{{{"PEXALO_UPDATE_RESTART", "\xff\xfe"}}, "present"}}) {
    SCOPED_TRACE(row.marker_after);
    TempDir dir;
    const ProbeRun run = run_probe(dir, {}, row.env);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "Starting application...\n");
    EXPECT_THAT(run.out, Not(HasSubstr("restart-wait:")));
    EXPECT_THAT(run.out, HasSubstr("marker-after-start: " + row.marker_after + "\n"));
  }
}

}  // namespace
}  // namespace pexalo
