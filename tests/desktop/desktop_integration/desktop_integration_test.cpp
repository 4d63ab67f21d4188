// The desktop integration on the real GTK shell under scripts/test-env (Xvfb with openbox): the
// overlay appears on screen while a recording runs and the main window has lost the focus, and
// Ctrl+Q in the main window hides the application instead of ending it.

#include "desktop/desktop_integration.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/build_context.hpp"
#include "base/executor.hpp"
#include "desktop/shell/gtk_pump.hpp"
#include "desktop/shell/x_windows.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/logind_events.hpp"
#include "support/temp_dir.hpp"


namespace pexalo::linux_platform {
namespace {

using xtest::pump_until;

using namespace std::chrono_literals;
using xtest::run_command;


class DesktopIntegrationGtk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "run under scripts/test-env"; }

  void SetUp() override {
    auto built = create_build_context();
    ASSERT_TRUE(built) << built.error();
    context = std::make_unique<BuildContext>(std::move(*built));
    app.container = std::make_shared<Container>();
    app.executor = &executor;
    app.data_dir = tmp.path();
    GtkShellOptions options;
    options.context = context.get();
    options.ephemeral_web_data = true;
    options.runtime_dir = tmp.path();
    shell = std::make_unique<GtkShell>(std::move(options));
    app.shell = shell.get();
    ASSERT_TRUE(shell->create_windows());

    DesktopServices services;
    services.terminate_process = [this](int code) { terminated = code; };
    services.check_liveness = [] {};
    services.version_recheck = []() -> std::expected<void, std::string> { return {}; };
    desktop = std::make_unique<DesktopIntegration>(app, services);
    app.hooks = desktop.get();
    desktop->install_handlers();
    ASSERT_TRUE(desktop->setup({"pexalo"}));
  }

  void TearDown() override {
    // Tasks still running may wait for the main thread: keep serving it until they are done.
    std::atomic<bool> drained{false};
    std::thread stopper([&] {
      executor.shutdown();
      drained = true;
      g_main_context_wakeup(nullptr);
    });
    while (!drained) g_main_context_iteration(nullptr, TRUE);
    stopper.join();
    desktop.reset();
    shell.reset();
  }

  bool visible(std::string_view label) { return gtk_widget_get_visible(GTK_WIDGET(shell->gtk_window(label))); }
  bool active(std::string_view label) { return gtk_window_is_active(shell->gtk_window(label)); }
  unsigned long xid(std::string_view label) { return xtest::xid_of(shell->gtk_window(label)); }

  TempDir tmp;
  std::unique_ptr<BuildContext> context;
  App app;
  std::unique_ptr<GtkShell> shell;
  std::unique_ptr<DesktopIntegration> desktop;
  std::optional<int> terminated;
  TaskExecutor executor;
};

TEST_F(DesktopIntegrationGtk, OverlayShowsWhileRecordingAndTheMainWindowIsNotFocused) {
  ASSERT_TRUE(pump_until([&] { return active("main"); })) << "the main window never got the focus";
  app.container->state->recording_state->write()->is_recording = true;
  desktop->update_overlay_visibility();
  EXPECT_FALSE(visible("overlay"));

  // Another window takes the focus: the focus change applies the rule and the overlay appears.
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(other), 200, 200);
  gtk_widget_show(other);
  gtk_window_present(GTK_WINDOW(other));
  ASSERT_TRUE(pump_until([&] { return !active("main"); }));
  ASSERT_TRUE(pump_until([&] { return visible("overlay") && xid("overlay") != 0; }));
  ASSERT_TRUE(pump_until([&] { return xtest::describe_window(xid("overlay"), "WM_NAME").viewable; }, 10s));

  // On screen near the primary monitor's top-right corner, 50 x 100.
  const auto shot = tmp.path() / "overlay.png";
  run_command(fmt::format("import -window {} {}", xid("overlay"), shot.string()));
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_EQ(run_command(fmt::format("identify -format %wx%h {}", shot.string())), "50x100");
  int x = 0;
  int y = 0;
  gtk_window_get_position(shell->gtk_window("overlay"), &x, &y);
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default())
                               ? gdk_display_get_primary_monitor(gdk_display_get_default())
                               : gdk_display_get_monitor(gdk_display_get_default(), 0),
                           &geometry);
  EXPECT_EQ(x, geometry.x + geometry.width - 120);

  // The main window back in front hides it again.
  gtk_widget_destroy(other);
  gtk_window_present(shell->gtk_window("main"));
  ASSERT_TRUE(pump_until([&] { return active("main"); }));
  EXPECT_TRUE(pump_until([&] { return !visible("overlay"); }));
}

TEST_F(DesktopIntegrationGtk, CtrlQInTheMainWindowHidesTheApplicationInsteadOfQuitting) {
  ASSERT_TRUE(pump_until([&] { return active("main"); })) << "the main window never got the focus";
  app.container->state->recording_state->write()->is_recording = true;
  run_command("xdotool key ctrl+q");
  ASSERT_TRUE(pump_until([&] { return !visible("main"); }));
  // The overlay follows the focus rule afterwards: the recording runs and the main window is gone.
  EXPECT_FALSE(terminated);
  EXPECT_TRUE(app.container->state->recording_state->read()->is_recording);
  // Out of the taskbar until shown again.
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(shell->gtk_window("main")));
  desktop->show_main_window();
  EXPECT_TRUE(visible("main"));
  EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(shell->gtk_window("main")));
}

TEST_F(DesktopIntegrationGtk, ClosingTheMainWindowHidesIt) {
  ASSERT_TRUE(pump_until([&] { return visible("main"); }));
  // The same request as the window manager's close button.
  gtk_window_close(shell->gtk_window("main"));
  ASSERT_TRUE(pump_until([&] { return !visible("main"); }));
  ASSERT_TRUE(shell->has_window("main"));
}

TEST(LogindEventsTest, OnlyAComingShutdownQuitsAndOnlyAResumeWakes) {
  std::vector<std::string> seen;
  LogindEvents events([&](std::string_view reason) { seen.push_back("quit " + std::string(reason)); },
                      [&] { seen.push_back("wake"); });
  events.deliver("PrepareForShutdown", false);
  events.deliver("PrepareForSleep", true);
  EXPECT_TRUE(seen.empty());
  events.deliver("PrepareForSleep", false);
  events.deliver("PrepareForShutdown", true);
  events.deliver("SessionNew", true);
  EXPECT_EQ(seen, (std::vector<std::string>{"wake", "quit PrepareForShutdown"}));
}

}  // namespace
}  // namespace pexalo::linux_platform
