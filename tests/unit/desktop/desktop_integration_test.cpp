/*
 * Exercises the desktop integration as a whole on the fake shell: set-up, the handlers for closing
 * and exiting, and the hooks. The integration object is installed as app.hooks, so the first test
 * follows calls from the App down to the windows. The second runs a table of window states against
 * closing the notification panel.
 */
#include "desktop/desktop_integration.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "desktop_fixture.hpp"
#include "platform/fake/fake_autostart.hpp"

namespace pexalo::desktop_test {
namespace {

class DesktopIntegrationTest : public DesktopFixture {};

TEST_F(DesktopIntegrationTest, SetUpInstallsTheHandlersAndTheHooksReachTheComponents) {
  FakeAutostart autostart;
  app.autostart = &autostart;
  // Stored before setup, so that the start-up check finds the wish and the entry ends up enabled.
  set_setting(settings_key::kAutostartEnabled, true);
  DesktopIntegration desktop(app, services);
  app.hooks = &desktop;
  desktop.install_handlers();
  ASSERT_TRUE(desktop.setup({"pexalo", "--hidden"}));
  EXPECT_FALSE(shell.window("main")->visible);
  EXPECT_TRUE(shell.tray_menu());
  EXPECT_TRUE(autostart.enabled());

  // The close of the main window is a hide, an exit without a code is refused.
  EXPECT_FALSE(shell.request_close("main"));
  shell.request_exit(std::nullopt);
  EXPECT_FALSE(shell.exit_code());

  // The overlay rule needs a recording and an unfocused main window, so it is checked before
  // show_main_window gives main the focus.
  set_recording(true);
  EXPECT_TRUE(app.hooks->update_overlay_visibility());
  EXPECT_TRUE(shell.window("overlay")->visible);
  EXPECT_TRUE(app.hooks->show_main_window());
  EXPECT_TRUE(shell.window("main")->focused);
  EXPECT_EQ(shell.events_named("main-window-shown").size(), 1u);
  shell.remove_window("overlay");
  EXPECT_EQ(app.hooks->update_overlay_visibility().error(), "Overlay window not found");
  shell.remove_window("main");
  EXPECT_EQ(app.hooks->show_main_window().error(), "Main window not found");
}

TEST_F(DesktopIntegrationTest, ANotificationPanelIsClosedOnlyWhenOpenAndItsFailureIsAnswered) {
  DesktopIntegration desktop(app, services);
  struct Row {
    const char* name;
    bool exists;
    bool visible;
    const char* hide_failure;
    bool closed;  // the panel's close ran (and logged its steps)
    const char* error;
  };
  const Row rows[] = {
      {"none open", true, false, nullptr, false, nullptr},
      {"no window", false, false, nullptr, false, nullptr},
      {"open", true, true, nullptr, true, nullptr},
      {"open, the hide fails", true, true, "gone", true, "Failed to hide window: gone"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The window and the scripted failures are renewed for each row, so nothing carries over from
    // the one before.
    shell.remove_window("notification");
    if (row.exists) shell.add_window("notification", FakeWindow{.visible = row.visible});
    shell.clear_failures();
    if (row.hide_failure) shell.fail("hide_window", row.hide_failure);
    ScopedLogCapture cap;
    auto r = shell.run_on_main([&] { return desktop.close_notification_panel(); });
    // The log line tells whether a close was attempted at all: in the last row it is there
    // although the hide then fails.
    EXPECT_EQ(cap->contains(LogLevel::Info, "🔔 [NOTIFICATION NATIVE] Closing notification panel"), row.closed);
    if (row.error) {
      EXPECT_EQ(r.error(), row.error);
    } else {
      EXPECT_TRUE(r);
    }
    if (row.exists && !row.hide_failure) {
      EXPECT_FALSE(shell.window("notification")->visible);
    }
  }
}

}  // namespace
}  // namespace pexalo::desktop_test
