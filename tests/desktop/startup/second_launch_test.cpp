// The real pexalo program under scripts/test-env with a HOME, XDG folders and runtime folder of its
// own: a second launch hands its arguments to the running instance and ends with 0; without a deep
// link it brings the minimised main window back, with one the running instance receives exactly
// one deep-link event, logged without the address's query.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace pexalo {
namespace {

using namespace std::chrono_literals;

std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class SecondLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test-env";
    const auto& root = dir.path();
    for (const char* sub : {"home", "data", "state", "cache", "config", "run"}) {
      std::filesystem::create_directories(root / sub);
    }
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.starts_with("HOME=") || entry.starts_with("XDG_") || entry.starts_with("PEXALO_")) continue;
      env.push_back(entry);
    }
    for (const auto& [k, sub] : std::vector<std::pair<std::string, std::string>>{{"HOME", "home"},
                                                                                 {"XDG_DATA_HOME", "data"},
                                                                                 {"XDG_STATE_HOME", "state"},
                                                                                 {"XDG_CACHE_HOME", "cache"},
                                                                                 {"XDG_CONFIG_HOME", "config"},
                                                                                 {"XDG_RUNTIME_DIR", "run"}}) {
      env.push_back(k + "=" + (root / sub).string());
    }
    first = spawn({}, root / "first.log");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(wait_for_log(std::regex("Application setup complete"))) << first_log();
    ASSERT_TRUE(std::filesystem::exists(root / "run" / "com.pexalo.desktop.sock"));
  }

  void TearDown() override {
    if (first <= 0) return;
    ::kill(first, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(first, nullptr, WNOHANG) == first) return;
      std::this_thread::sleep_for(50ms);
    }
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
  }

  pid_t spawn(std::vector<std::string> args, const std::filesystem::path& output) {
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = PEXALO_BINARY;
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  // Runs a second launch to its end; its exit code, or -1 when it did not end within 15 s.
  int launch_again(std::vector<std::string> args) {
    const pid_t pid = spawn(std::move(args), dir.path() / "second.log");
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

  std::string first_log() const { return slurp(dir.path() / "first.log"); }

  bool wait_for_log(const std::regex& pattern, std::chrono::milliseconds timeout = 30s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::regex_search(first_log(), pattern)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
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

  TempDir dir;
  std::vector<std::string> env;
  pid_t first = -1;
};

TEST_F(SecondLaunch, WithoutADeepLinkBringsTheMinimisedMainWindowBackAndEnds) {
  const std::string main = main_window_id();
  ASSERT_FALSE(main.empty()) << run_command("xwininfo -root -tree");
  run_command(fmt::format("xdotool windowminimize --sync {}", main));
  ASSERT_FALSE(viewable(main));

  EXPECT_EQ(launch_again({"--hidden"}), 0) << slurp(dir.path() / "second.log");
  ASSERT_TRUE(wait_for_log(std::regex("Focused main window due to new instance attempt"), 10s)) << first_log();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!viewable(main) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(viewable(main));
  EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the running instance ended";
  const std::string log = first_log();
  EXPECT_EQ(count_of(log, "Focused main window due to new instance attempt"), 1u);
  EXPECT_EQ(count_of(log, "Deep link received"), 0u);
  // The second launch did not set itself up.
  EXPECT_EQ(slurp(dir.path() / "second.log").find("Application setup starting"), std::string::npos);
}

TEST_F(SecondLaunch, WithADeepLinkGivesTheRunningInstanceOneDeepLinkEvent) {
  EXPECT_EQ(launch_again({"pexalo://meetings/42?token=s3cret"}), 0) << slurp(dir.path() / "second.log");
  ASSERT_TRUE(wait_for_log(std::regex("Application opened and focused from the deep link"), 10s)) << first_log();
  const std::string log = first_log();
  EXPECT_EQ(count_of(log, "Deep link received: [pexalo://meetings/42]"), 1u) << log;
  EXPECT_EQ(count_of(log, "Deep link received"), 1u);
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_EQ(count_of(log, "Focused main window due to new instance attempt"), 1u);
}

}  // namespace
}  // namespace pexalo
