// The real pexalo program under scripts/test-env with a HOME, XDG folders and runtime folder of its
// own: a second launch hands its arguments to the running instance and ends with 0; without a deep
// link it brings the minimised main window back, with one the running instance receives exactly
// one deep-link event, logged without the address's query.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/shell/x_windows.hpp"
#include "desktop/startup/program_home.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;
using xtest::run_command;
using xtest::slurp;

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class SecondLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test-env";
    first = spawn({}, home.path() / "first.log");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(wait_for_log(std::regex("Application setup complete"))) << first_log();
    ASSERT_TRUE(std::filesystem::exists(home.path() / "run" / "com.pexalo.desktop.sock"));
  }

  void TearDown() override { xtest::stop_program(first); }

  pid_t spawn(std::vector<std::string> args, const std::filesystem::path& output) {
    args.insert(args.begin(), PEXALO_BINARY);
    return xtest::spawn_program(std::move(args), home.env, output);
  }

  // Runs a second launch to its end; its exit code, or -1 when it did not end within 15 s.
  int launch_again(std::vector<std::string> args) {
    const pid_t pid = spawn(std::move(args), home.path() / "second.log");
    if (pid <= 0) return -1;
    for (int i = 0; i < 300; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }

  std::string first_log() const { return slurp(home.path() / "first.log"); }

  bool wait_for_log(const std::regex& pattern, std::chrono::milliseconds timeout = 30s) const {
    return xtest::eventually([&] { return std::regex_search(first_log(), pattern); }, timeout);
  }

  // The main window: the program's only top-level window of the normal type.
  std::string main_window_id() const {
    std::istringstream ids(run_command(fmt::format("xdotool search --pid {} 2>/dev/null", first)));
    for (std::string id; std::getline(ids, id);) {
      const std::string props = run_command(fmt::format("xprop -id {} WM_NAME _NET_WM_WINDOW_TYPE", id));
      if (props.find("_NET_WM_WINDOW_TYPE_NORMAL") != std::string::npos) return id;
    }
    return {};
  }

  bool viewable(const std::string& id) const {
    return run_command(fmt::format("xwininfo -id {}", id)).find("IsViewable") != std::string::npos;
  }

  xtest::PrivateHome home;
  pid_t first = -1;
};

TEST_F(SecondLaunch, WithoutADeepLinkBringsTheMinimisedMainWindowBackAndEnds) {
  // The window may carry its process id and type a moment after the set-up has logged its end.
  std::string main;
  ASSERT_TRUE(xtest::eventually([&] { return !(main = main_window_id()).empty(); }, 10s))
      << run_command("xwininfo -root -tree");
  run_command(fmt::format("xdotool windowminimize --sync {}", main));
  ASSERT_FALSE(viewable(main));

  EXPECT_EQ(launch_again({"--hidden"}), 0) << slurp(home.path() / "second.log");
  ASSERT_TRUE(wait_for_log(std::regex("Focused main window due to new instance attempt"), 10s)) << first_log();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!viewable(main) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(viewable(main));
  EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the running instance ended";
  const std::string log = first_log();
  EXPECT_EQ(count_of(log, "Focused main window due to new instance attempt"), 1u);
  EXPECT_EQ(count_of(log, "Deep link received"), 0u);
  // The second launch did not set itself up.
  EXPECT_EQ(slurp(home.path() / "second.log").find("Application setup starting"), std::string::npos);
}

TEST_F(SecondLaunch, WithADeepLinkGivesTheRunningInstanceOneDeepLinkEvent) {
  EXPECT_EQ(launch_again({"pexalo://meetings/42?token=s3cret"}), 0) << slurp(home.path() / "second.log");
  ASSERT_TRUE(wait_for_log(std::regex("Application opened and focused from the deep link"), 10s)) << first_log();
  const std::string log = first_log();
  EXPECT_EQ(count_of(log, "Deep link received: [pexalo://meetings/42]"), 1u) << log;
  EXPECT_EQ(count_of(log, "Deep link received"), 1u);
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_EQ(count_of(log, "Focused main window due to new instance attempt"), 1u);
}

}  // namespace
}  // namespace pexalo
