#include "desktop/desktop_integration.hpp"

#include <gtest/gtest.h>

#include "desktop_fixture.hpp"
#include "platform/fake/fake_autostart.hpp"

namespace pexalo::desktop_test {
namespace {

class DesktopIntegrationTest : public DesktopFixture {};

TEST_F(DesktopIntegrationTest, SetUpInstallsTheHandlersAndTheHooksReachTheComponents) {
  FakeAutostart autostart;
  app.autostart = &autostart;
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

  set_recording(true);
  app.hooks->update_overlay_visibility();
  EXPECT_TRUE(shell.window("overlay")->visible);
  app.hooks->show_main_window();
  EXPECT_TRUE(shell.window("main")->focused);
  EXPECT_EQ(shell.events_named("main-window-shown").size(), 1u);
  shell.remove_window("overlay");
  EXPECT_EQ(app.hooks->update_overlay_visibility_checked().error(), "Overlay window not found");
}

}  // namespace
}  // namespace pexalo::desktop_test
