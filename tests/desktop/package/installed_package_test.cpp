// The Debian package of the built tree (scripts/package), unpacked into a private prefix that
// XDG_DATA_DIRS and PATH point at, as a desktop session sees an installed application: the
// desktop database names its entry as the pexalo:// handler, xdg-open hands a link to the running
// program through a second launch, the windows carry the entry's StartupWMClass, and launch at
// login starts the installed program with the environment it ran with.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_entry.hpp"
#include "desktop/package/package_fixture.hpp"
#include "desktop/shell/x_windows.hpp"
#include "desktop/startup/program_home.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;
using xtest::run_command;
using xtest::slurp;

constexpr const char* kIdentifier = "com.pexalo.desktop";

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Runs `args` with `env` to its end: its exit code, or -1 when it did not end within `timeout`.
int run_to_end(std::vector<std::string> args, std::vector<std::string> env, const std::filesystem::path& output,
               std::chrono::milliseconds timeout = 30s) {
  const pid_t pid = xtest::spawn_program(std::move(args), std::move(env), output);
  if (pid <= 0) return -1;
  int status = 0;
  if (!xtest::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InstalledPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test-env";
    auto deb = xtest::built_package();
    ASSERT_TRUE(deb) << deb.error();
    prefix = home.path() / "prefix";
    auto unpacked = xtest::unpack_package(*deb, prefix);
    ASSERT_TRUE(unpacked) << unpacked.error();
    program = prefix / "usr" / "bin" / "pexalo";
    entry = prefix / "usr" / "share" / "applications" / (std::string(kIdentifier) + ".desktop");
    ASSERT_TRUE(std::filesystem::exists(program));
    ASSERT_TRUE(std::filesystem::exists(entry));

    env = home.env;
    std::erase_if(env, [](const std::string& e) { return e.starts_with("PATH=") || e.starts_with("APP_ENV="); });
    const char* path = std::getenv("PATH");
    env.push_back(fmt::format("PATH={}:{}", (prefix / "usr" / "bin").string(), path ? path : "/usr/bin:/bin"));
    env.push_back(fmt::format("XDG_DATA_DIRS={}:/usr/local/share:/usr/share", (prefix / "usr" / "share").string()));
    env.push_back("APP_ENV=staging");
  }

  void TearDown() override { xtest::stop_program(first); }

  std::string first_log() const { return slurp(home.path() / "first.log"); }

  xtest::PrivateHome home;
  std::filesystem::path prefix;
  std::filesystem::path program;
  std::filesystem::path entry;
  std::vector<std::string> env;
  pid_t first = -1;
};

TEST_F(InstalledPackage, DeepLinkFromTheBrowserReachesTheRunningProgram) {
  // The desktop database of the prefix names the entry as the handler of the scheme.
  EXPECT_EQ(run_command(fmt::format("update-desktop-database '{}' 2>&1", entry.parent_path().string())), "");
  const auto answer = home.path() / "xdg-mime.log";
  EXPECT_EQ(run_to_end({"xdg-mime", "query", "default", "x-scheme-handler/pexalo"}, env, answer), 0);
  EXPECT_EQ(slurp(answer), std::string(kIdentifier) + ".desktop\n");

  // Launch at login is on in the stored settings: the running program registers its entry.
  const auto data = home.path() / "data" / kIdentifier;
  std::filesystem::create_directories(data);
  std::filesystem::permissions(data, std::filesystem::perms::owner_all);
  std::ofstream(data / "settings.json") << R"({"autostart_enabled": true})";

  first = xtest::spawn_program({program.string()}, env, home.path() / "first.log");
  ASSERT_GT(first, 0);
  ASSERT_TRUE(xtest::eventually([&] { return first_log().find("Application setup complete") != std::string::npos; },
                                60s))
      << first_log();

  // The browser's hand-over: xdg-open runs the entry's command, whose second launch passes the
  // link to the running program and ends.
  EXPECT_EQ(run_to_end({"xdg-open", "pexalo://calendar-connected"}, env, home.path() / "xdg-open.log"), 0)
      << slurp(home.path() / "xdg-open.log");
  ASSERT_TRUE(xtest::eventually(
      [&] { return first_log().find("Deep link received: [pexalo://calendar-connected]") != std::string::npos; }, 15s))
      << first_log();
  EXPECT_EQ(count_of(first_log(), "Deep link received"), 1u) << first_log();
  EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the running program ended";

  // Its main window carries the class the entry names.
  std::string wm_class;
  for (const auto& w : xtest::windows_of_process(first)) {
    if (w.properties.find("_NET_WM_WINDOW_TYPE_NORMAL") == std::string::npos) continue;
    wm_class = run_command(fmt::format("xprop -id {} WM_CLASS", w.id));
  }
  const std::string startup_class = xtest::desktop_entry_value(entry, "StartupWMClass");
  ASSERT_FALSE(startup_class.empty());
  EXPECT_EQ(wm_class, fmt::format("WM_CLASS(STRING) = \"{0}\", \"{0}\"\n", startup_class));

  // The autostart entry starts the installed program, hidden, with the environment it ran with.
  const auto autostart = home.path() / "config" / "autostart" / (std::string(kIdentifier) + ".desktop");
  ASSERT_TRUE(xtest::eventually([&] { return std::filesystem::exists(autostart); }, 10s)) << first_log();
  EXPECT_EQ(xtest::launched_argv(autostart),
            (std::vector<std::string>{"env", "APP_ENV=staging", program.string(), "--hidden"}));
}

}  // namespace
}  // namespace pexalo
