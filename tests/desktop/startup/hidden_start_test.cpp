// The real pexalo program under scripts/test-env with a HOME, XDG folders and runtime folder of its
// own, started the way launch at login starts it ("--hidden") and plainly. Started hidden it sets
// itself up without the window manager ever taking the main window on (no flash at start-up);
// started plainly the main window comes up. Either way SIGTERM ends it with exit code 0.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/shell/x_windows.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace pexalo {
namespace {

using namespace std::chrono_literals;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// Starts `args` (args[0] the program, found on PATH) with `env`, standard output and error into `output`.
pid_t spawn(std::vector<std::string> args, std::vector<std::string> env, const std::filesystem::path& output) {
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Ends `pid` (SIGTERM, then SIGKILL) if it still runs.
void stop(pid_t pid) {
  if (pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) != 0) return;
  ::kill(pid, SIGTERM);
  if (eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 5s)) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

struct StartCase {
  const char* name;
  std::vector<std::string> args;
  bool main_window_shown;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class HiddenStart : public ::testing::TestWithParam<StartCase> {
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
  }

  void TearDown() override {
    stop(program);
    stop(watcher);
  }

  // Every structure change among the top-level windows, from now on, into root/x-events.log: a
  // window created on the root shows there, and so does one the window manager takes on (it
  // reparents it into its frame).
  void watch_top_level_windows() {
    watcher = spawn({"stdbuf", "-oL", "xev", "-root", "-event", "substructure"}, env, dir.path() / "x-events.log");
    ASSERT_GT(watcher, 0);
  }

  std::string x_events() const { return slurp(dir.path() / "x-events.log"); }
  std::string log() const { return slurp(dir.path() / "pexalo.log"); }

  // The main window: the program's only top-level window of the normal type.
  std::optional<xtest::XWindow> main_window() const {
    for (auto& w : xtest::windows_of_process(program)) {
      if (w.properties.find("_NET_WM_WINDOW_TYPE_NORMAL") != std::string::npos) return w;
    }
    return std::nullopt;
  }

  bool main_window_viewable() const {
    const auto w = main_window();
    return w && w->viewable;
  }

  // Whether the watcher saw `event` for window `id` (decimal, as xdotool gives it).
  bool seen(std::string_view event, const std::string& id) const {
    const std::regex pattern(fmt::format("{} event[^\\n]*\\n[^\\n]*window 0x{:x},", event, std::stoul(id)));
    return std::regex_search(x_events(), pattern);
  }

  TempDir dir;
  std::vector<std::string> env;
  pid_t program = -1;
  pid_t watcher = -1;
};

TEST_P(HiddenStart, ShowsTheMainWindowOnlyWhenNotStartedHiddenAndEndsCleanlyOnSigterm) {
  const StartCase& c = GetParam();
  watch_top_level_windows();

  std::vector<std::string> args{PEXALO_BINARY};
  args.insert(args.end(), c.args.begin(), c.args.end());
  program = spawn(args, env, dir.path() / "pexalo.log");
  ASSERT_GT(program, 0);
  ASSERT_TRUE(eventually([&] { return log().find("Application setup complete") != std::string::npos; }, 60s))
      << log();

  if (c.main_window_shown) {
    EXPECT_TRUE(eventually([&] { return main_window_viewable(); }, 30s)) << xtest::run_command("xwininfo -root -tree");
  } else {
    // Work that goes on after the setup (the pages loading, the first checks) must not show it either.
    std::this_thread::sleep_for(4s);
    EXPECT_FALSE(main_window_viewable()) << log();
  }
  const auto main = main_window();
  ASSERT_TRUE(main) << "the program has no main window\n" << xtest::run_command("xwininfo -root -tree");
  // The watcher saw the main window from its creation on, so a show and hide in between is in its log.
  ASSERT_TRUE(seen("CreateNotify", main->id)) << x_events();
  EXPECT_EQ(seen("ReparentNotify", main->id), c.main_window_shown) << x_events();
  ASSERT_EQ(::waitpid(program, nullptr, WNOHANG), 0) << "the program ended on its own\n" << log();

  ::kill(program, SIGTERM);
  int status = 0;
  const bool ended = eventually([&] { return ::waitpid(program, &status, WNOHANG) == program; }, 5s);
  ASSERT_TRUE(ended) << "still running 5 s after SIGTERM\n" << log();
  program = -1;
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << log();
}

INSTANTIATE_TEST_SUITE_P(Launches, HiddenStart,
                         ::testing::Values(StartCase{"AtLogin", {"--hidden"}, false}, StartCase{"Plain", {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pexalo
