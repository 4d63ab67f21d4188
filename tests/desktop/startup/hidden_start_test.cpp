// The real pexalo program under scripts/test-env with a HOME, XDG folders and runtime folder of its
// own, started the way launch at login starts it ("--hidden") and plainly. Started hidden it sets
// itself up without the window manager ever taking the main window on (no flash at start-up);
// started plainly the main window comes up. Either way SIGTERM ends it with exit code 0.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/shell/x_windows.hpp"
#include "desktop/startup/program_home.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;
using xtest::eventually;
using xtest::slurp;

struct StartCase {
  const char* name;
  std::vector<std::string> args;
  bool main_window_shown;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class HiddenStart : public ::testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test-env"; }

  void TearDown() override {
    xtest::stop_program(program);
    xtest::stop_program(watcher);
  }

  // Every structure change among the top-level windows, from now on, into root/x-events.log: a
  // window created on the root shows there, and so does one the window manager takes on (it
  // reparents it into its frame).
  void watch_top_level_windows() {
    watcher = xtest::spawn_program({"stdbuf", "-oL", "xev", "-root", "-event", "substructure"}, home.env,
                                   home.path() / "x-events.log");
    ASSERT_GT(watcher, 0);
  }

  std::string x_events() const { return slurp(home.path() / "x-events.log"); }
  std::string log() const { return slurp(home.path() / "pexalo.log"); }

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

  xtest::PrivateHome home;
  pid_t program = -1;
  pid_t watcher = -1;
};

TEST_P(HiddenStart, ShowsTheMainWindowOnlyWhenNotStartedHiddenAndEndsCleanlyOnSigterm) {
  const StartCase& c = GetParam();
  watch_top_level_windows();

  std::vector<std::string> args{PEXALO_BINARY};
  args.insert(args.end(), c.args.begin(), c.args.end());
  program = xtest::spawn_program(args, home.env, home.path() / "pexalo.log");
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
