// Context capture on a real desktop (Xvfb, openbox, a session bus with the accessibility bus):
// a small GTK program is read through the EWMH and AT-SPI adapters and the commands, as the ask
// panel would.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "commands/caller_gate.hpp"
#include "commands/context_capture.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/linux/atspi_accessibility.hpp"
#include "platform/linux/ewmh_applications.hpp"
#include "platform/linux/x11_windows.hpp"
#include "services/context/desktop_context_capture.hpp"
#include "desktop/shell/x_windows.hpp"
#include "desktop/startup/program_home.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class ContextCaptureDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs scripts/test-env (X server and session bus)";
    }
    // The fixture's desktop entry, found through its window class. Set before GIO reads the
    // application folders (each test runs in a process of its own).
    std::filesystem::create_directories(entries.path() / "applications");
    // (The desktop ignores an entry whose program cannot be found.)
    std::ofstream(entries.path() / "applications" / "fixture-notes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fixture Notes\nExec=" PEXALO_CONTEXT_FIXTURE "\n"
           "StartupWMClass=Context-fixture\n";
    ::setenv("XDG_DATA_HOME", entries.path().c_str(), 1);

    app.shell = &shell;
    app.container = std::make_shared<Container>();
    app.container->state->authenticated->store(true);
    app.context_capture = &service;
    ASSERT_TRUE(register_context_capture_commands(dispatcher).has_value());
  }

  void TearDown() override { xtest::stop_program(fixture); }

  CommandResult call(const std::string& name, json args = json::object(), const std::string& window = "main") {
    std::optional<CommandResult> answer;
    dispatcher.invoke(name, std::move(args), window, [&](const CommandResult& r) { answer = r; });
    return answer.value_or(std::unexpected(std::string("no answer")));
  }

  // Starts the fixture once the accessibility bus runs (it registers with the bus at start-up)
  // and waits for its window.
  void start_fixture() {
    output = home.path() / "fixture.log";
    fixture = xtest::spawn_program({PEXALO_CONTEXT_FIXTURE}, home.env, output);
    ASSERT_GT(fixture, 0);
    ASSERT_TRUE(xtest::eventually([&] { return xtest::slurp(output).find("ready") != std::string::npos; }, 20s))
        << xtest::slurp(output);
  }

  TempDir entries;
  xtest::PrivateHome home;
  std::filesystem::path output;
  pid_t fixture = -1;
  FakeShell shell;
  App app;
  Dispatcher dispatcher{app};
  linux_platform::EwmhApplicationSource applications;
  linux_platform::AtspiAccessibility accessibility;
  DesktopContextCapture service{applications, accessibility};
};

TEST_F(ContextCaptureDesktopTest, AGtkProgramIsListedFocusedWithItsIconAndItsWindowTextIsReadWithoutItsPassword) {
  // Turning the desktop's accessibility on is what the permission request does.
  if (call("check_accessibility_permission").value() != json(true)) {
    EXPECT_EQ(call("open_accessibility_settings").value(), json(nullptr));
  }
  ASSERT_EQ(call("check_accessibility_permission").value(), json(true));
  start_fixture();
  const uint32_t pid = uint32_t(fixture);

  // In front (openbox focuses the new window), named by its desktop entry, with its icon.
  json focused;
  ASSERT_TRUE(xtest::eventually(
      [&] {
        auto r = call("get_focused_app");
        if (!r || r->is_null()) return false;
        focused = *r;
        return (*r)["pid"] == pid;
      },
      20s))
      << focused.dump();
  EXPECT_EQ(focused["name"], "Fixture Notes");
  ASSERT_TRUE(focused["icon"].is_string());
  EXPECT_EQ(focused["icon"].get<std::string>().substr(0, 12), "iVBORw0KGgoA");
  EXPECT_EQ(call("get_app_icon", {{"pid", pid}}).value(), focused["icon"]);

  // Listed among the running applications, without icon; this process is not.
  auto running = call("get_running_apps");
  ASSERT_TRUE(running.has_value()) << running.error();
  const json listed{{"name", "Fixture Notes"}, {"pid", pid}, {"icon", nullptr}};
  EXPECT_NE(std::find(running->begin(), running->end(), listed), running->end()) << running->dump();
  for (const json& a : *running) EXPECT_NE(a["pid"], uint32_t(::getpid()));

  // The window the screenshot side would capture.
  auto window = linux_platform::first_mapped_window_of_pid(pid);
  ASSERT_TRUE(window.has_value()) << window.error();
  ASSERT_TRUE(window->has_value());
  EXPECT_NE(xtest::run_command(fmt::format("xdotool search --pid {}", pid)).find(std::to_string(**window)),
            std::string::npos);

  // The selection and the window text through AT-SPI; the password never appears.
  json text;
  ASSERT_TRUE(xtest::eventually(
      [&] {
        auto r = call("capture_app_context_by_pid", {{"pid", pid}});
        if (!r || !r->is_string()) return false;
        text = *r;
        return true;
      },
      20s));
  const std::string snapshot = text.get<std::string>();
  EXPECT_EQ(snapshot,
            "[User selected]\nchosen words\n\n[Window content]\nQuarterly plan: ship the context panel\n"
            "First line of notes\nSecond line with the chosen words\nThird line");
  EXPECT_EQ(snapshot.find("hunter2"), std::string::npos);

  // Another window's page, or a signed-out user, is refused.
  EXPECT_EQ(call("capture_app_context_by_pid", {{"pid", pid}}, "overlay").error(), kRefusedWindow);
  app.container->state->authenticated->store(false);
  EXPECT_EQ(call("get_focused_app", json::object(), "ask-pexalo-panel").error(), kRefusedSignedOut);
}

}  // namespace
}  // namespace pexalo
