// The real pexalo program under scripts/test-env, with a HOME and XDG folders of its own: it starts
// with the four windows of the table, loads the main page from its own scheme, answers the page's
// commands, and shows a page that is not blank.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "desktop/startup/program_home.hpp"
#include "x_windows.hpp"

// Runs one copy of the program for the whole suite and judges it from outside, by its log file and
// by what the X tools report. The suite's set-up builds a temporary home and spawns the program
// with its output going to a file there. The tests then poll that file for the line that shows
// start-up has come far enough before they look at windows or pixels. They share the process and
// its growing log, so a line written before a test began also satisfies that test's wait.
extern char** environ;

namespace pexalo {
namespace {

using namespace std::chrono_literals;

using xtest::slurp;
using xtest::run_command;
using xtest::XWindow;

class ShellBinary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test-env";
    // Stored before start() runs, so tear-down finds the instance whatever start() reports.
    // Without DISPLAY the pointer stays null, and deleting null does nothing.
    instance_ = new Instance();
    instance_->start();
  }
  static void TearDownTestSuite() {
    delete instance_;
    instance_ = nullptr;
  }

  // Owns the child process and its folder. The destructor's body ends and reaps the process before
  // the member dir is destroyed, so the program does not lose its home while it runs.
  struct Instance {
    TempDir dir;
    pid_t pid = -1;
    std::filesystem::path output;

    void start() {
      const auto& root = dir.path();
      for (const char* sub : {"home", "data", "state", "cache", "config", "run", "bin"}) {
        std::filesystem::create_directories(root / sub);
      }
      // The XDG rules want the runtime folder open to its owner alone (0700).
      std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
      // Links that leave the application go to this stand-in browser.
      std::ofstream(root / "bin" / "xdg-open") << "#!/bin/sh\necho \"$1\" >> \"" << (root / "opened").string() << "\"\n";
      // Without the execute permission a search of PATH would pass this script over.
      std::filesystem::permissions(root / "bin" / "xdg-open", std::filesystem::perms::owner_all);
      output = root / "output.log";

      // A map, so the assignments below replace inherited values instead of leaving two entries
      // for one name. Entries are split at the first '=': "A=b=c" gives the name A and the value
      // "b=c".
      std::map<std::string, std::string> env;
      for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
      }
      env["HOME"] = (root / "home").string();
      env["XDG_DATA_HOME"] = (root / "data").string();
      env["XDG_STATE_HOME"] = (root / "state").string();
      env["XDG_CACHE_HOME"] = (root / "cache").string();
      env["XDG_CONFIG_HOME"] = (root / "config").string();
      env["XDG_RUNTIME_DIR"] = (root / "run").string();
      env["PATH"] = (root / "bin").string() + ":" + env["PATH"];
      env["PEXALO_LOG_IPC"] = "1";
      std::vector<std::string> entries;
      for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
      std::vector<char*> envp;
      // These pointers lead into the strings of entries, which must stay unchanged until
      // posix_spawn has returned.
      for (auto& e : entries) envp.push_back(e.data());
      envp.push_back(nullptr);

      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Comes after the open of descriptor 1: standard error then shares that file and its write
      // position, so the two streams do not overwrite each other.
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
      std::string program = PEXALO_BINARY;
      char* argv[] = {program.data(), nullptr};
      const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
      posix_spawn_file_actions_destroy(&actions);
      ASSERT_EQ(rc, 0) << "cannot start " << program;
    }

    ~Instance() {
      if (pid <= 0) return;
      ::kill(pid, SIGTERM);
      // 100 tries 50 ms apart give the program about 5 s to go. The waitpid that notices the end
      // also reaps the process.
      for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(50ms);
      }
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }

    std::string log() const { return slurp(output); }

    // Reads and searches the whole log again every 100 ms, so the order in which lines arrive does
    // not matter. False once the timeout has passed.
    bool wait_for_log(const std::regex& pattern, std::chrono::milliseconds timeout = 30s) const {
      const auto deadline = std::chrono::steady_clock::now() + timeout;
      while (std::chrono::steady_clock::now() < deadline) {
        if (std::regex_search(log(), pattern)) return true;
        std::this_thread::sleep_for(100ms);
      }
      return false;
    }

    // The program's top-level X windows (those carrying its process id and a window type).
    std::vector<XWindow> windows() const { return xtest::windows_of_process(pid); }
  };

  static Instance* instance_;
};

ShellBinary::Instance* ShellBinary::instance_ = nullptr;

TEST_F(ShellBinary, StartsWithTheFourWindowsOfTheTable) {
  ASSERT_TRUE(instance_->wait_for_log(std::regex("Page loaded in window main: pexalo://localhost/index.html")))
      << instance_->log();
  std::vector<XWindow> windows;
  // The line waited for speaks of the main window alone; the pause gives the others time to
  // appear.
  std::this_thread::sleep_for(300ms);
  windows = instance_->windows();
  std::map<std::string, XWindow> by_name;
  // Windows of the same name fall together here, so the count below is of distinct names.
  for (const auto& w : windows) by_name[w.name] = w;
  ASSERT_EQ(by_name.size(), 4u) << run_command("xwininfo -root -tree");

  struct Row {
    const char* title;
    int width, height;
    bool viewable;
    const char* type;
  };
  // The main window keeps the window manager's title bar and carries the product name.
  const Row rows[] = {{"Pexalo", 1366, 768, true, "_NET_WM_WINDOW_TYPE_NORMAL"},
                      {"Pexalo Overlay", 50, 100, false, "_NET_WM_WINDOW_TYPE_UTILITY"},
                      {"Pexalo Notification", 470, 90, false, "_NET_WM_WINDOW_TYPE_NOTIFICATION"},
                      {"Ask Pexalo", 400, 600, false, "_NET_WM_WINDOW_TYPE_UTILITY"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    // Checked before the lookup, because operator[] would insert an empty window for a missing
    // title.
    ASSERT_TRUE(by_name.contains(row.title));
    const XWindow& w = by_name[row.title];
    EXPECT_EQ(w.width, row.width);
    EXPECT_EQ(w.height, row.height);
    EXPECT_EQ(w.viewable, row.viewable);
    EXPECT_NE(w.properties.find(row.type), std::string::npos) << w.properties;
  }
  // This is xprop's wording of the WM_NORMAL_HINTS property.
  EXPECT_NE(by_name["Pexalo"].properties.find("program specified minimum size: 800 by 600"), std::string::npos);
}

TEST_F(ShellBinary, EveryWindowLoadsItsPageFromTheOwnSchemeAndItsCommandsAreAnswered) {
  for (const char* page : {"main: pexalo://localhost/index.html", "overlay: pexalo://localhost/overlay",
                           "notification: pexalo://localhost/notification",
                           "ask-pexalo-panel: pexalo://localhost/ask-pexalo-panel"}) {
    EXPECT_TRUE(instance_->wait_for_log(std::regex(fmt::format("Page loaded in window {}", page)))) << page;
  }
  // The main page's own start-up calls come back answered through the dispatcher.
  EXPECT_TRUE(instance_->wait_for_log(std::regex("IPC [a-z_]+ from main: ok"))) << instance_->log();
  // Looked at after the waits above, so it covers all that was logged up to then.
  EXPECT_EQ(instance_->log().find("refused: the calling page"), std::string::npos);
}

TEST_F(ShellBinary, MainWindowScreenshotIsNotBlank) {
  ASSERT_TRUE(instance_->wait_for_log(std::regex("IPC [a-z_]+ from main: ok")));
  std::string main_id;
  for (const auto& w : instance_->windows()) {
    if (w.name == "Pexalo") main_id = w.id;
  }
  ASSERT_FALSE(main_id.empty());
  const auto shot = instance_->dir.path() / "main.png";
  // The page draws its content once its start-up calls are answered: wait for more than one colour.
  int colours = 0;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (colours <= 1 && std::chrono::steady_clock::now() < deadline) {
    run_command(fmt::format("import -window {} {}", main_id, shot.string()));
    // The %k format gives the number of distinct colours. A failed capture can leave no output,
    // which atoi turns into 0, so it counts as blank and is tried again.
    colours = std::atoi(run_command(fmt::format("identify -format '%k' {} 2>/dev/null", shot.string())).c_str());
    if (colours <= 1) std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(std::filesystem::exists(shot));
  // The same size as the main window's row in the table test.
  EXPECT_EQ(run_command(fmt::format("identify -format '%wx%h' {}", shot.string())), "1366x768");
  EXPECT_GT(colours, 1) << "the main window shows a single colour";
}

}  // namespace
}  // namespace pexalo
