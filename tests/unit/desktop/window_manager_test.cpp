/*
 * Checks how windows react to the start arguments, to close, focus and exit events, and to direct
 * requests to show or hide the main window. For the event tests a WindowManager is built and its
 * two handlers are installed in the shell; events raised there are then judged by the windows, the
 * ordered call log and the activation policy. Version and liveness checks show up in the fixture's
 * record, and the intervals between them pass by advancing its clock.
 */
#include "desktop/window_manager.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "desktop_fixture.hpp"

namespace pexalo::desktop_test {
namespace {

// The flag may stand anywhere in the list but has to match as a whole string: another case, an
// added value or a trailing space does not count.
TEST(StartedHiddenTest, OnlyTheExactFlagCounts) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"/usr/bin/pexalo", "--hidden"}, true},
      {{"/usr/bin/pexalo", "x", "--hidden", "y"}, true},
      {{"/usr/bin/pexalo"}, false},
      {{"/usr/bin/pexalo", "--Hidden"}, false},
      {{"/usr/bin/pexalo", "--hidden=1"}, false},
      {{"/usr/bin/pexalo", "--hidden "}, false},
  };
  for (const auto& [args, hidden] : cases) EXPECT_EQ(started_hidden(args), hidden) << args.back();
}

class WindowManagerTest : public DesktopFixture {
 protected:
  // The handlers come from one particular manager, so a test that builds several has to install
  // them anew for each.
  void install(WindowManager& wm) {
    shell.set_window_event_handler(wm.window_event_handler());
    shell.set_run_event_handler(wm.run_event_handler());
  }
};

TEST_F(WindowManagerTest, StartHiddenOrNormal) {
  WindowManager wm(app, services);
  initialize_windows(app, {"pexalo", "--hidden"});
  EXPECT_FALSE(shell.window("main")->visible);
  EXPECT_EQ(shell.activation_policy(), ActivationPolicy::Accessory);
  for (const char* label : {"overlay", "notification", "ask-pexalo-panel"}) EXPECT_FALSE(shell.window(label)->visible);
  // The overlay is placed all the same.
  EXPECT_TRUE(eventually([&] { return shell.window("overlay")->position == Point{1800, 270}; }));

  // Runs on the windows the hidden start left behind, so it must also turn the Accessory policy
  // back to Regular.
  initialize_windows(app, {"pexalo"});
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_TRUE(shell.window("main")->focused);
  EXPECT_EQ(shell.activation_policy(), ActivationPolicy::Regular);
}

TEST_F(WindowManagerTest, CloseOfTheMainWindowBecomesAHideAndOffersThePanelOnlyWhenAllowed) {
  struct Case {
    bool container;
    bool authenticated;
    bool features_restricted;
    bool panel_restricted;
    bool panel_shown;
  };
  // Only the first row shows the panel: signed in, with neither restriction set. Each later row
  // changes one condition, and the last has no container at all, so its other flags are never
  // stored.
  const std::vector<Case> cases = {
      {true, true, false, false, true},  {true, false, false, false, false}, {true, true, true, false, false},
      {true, true, false, true, false},  {false, true, false, false, false},
  };
  services.ask_panel.show = [this]() -> std::expected<void, std::string> {
    return shell.show_window("ask-pexalo-panel");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.container << c.authenticated << c.features_restricted << c.panel_restricted);
    app.container = c.container ? std::make_shared<Container>() : nullptr;
    if (c.container) {
      app.container->state->authenticated->store(c.authenticated);
      app.container->state->features_restricted->store(c.features_restricted);
      app.container->state->ask_panel_restricted->store(c.panel_restricted);
    }
    // A recording is running so that the end of the loop can show that closing the window does not
    // stop it.
    if (c.container) set_recording(true);
    WindowManager wm(app, services);
    install(wm);
    (void)shell.show_window("main");
    (void)shell.hide_window("ask-pexalo-panel");
    // The preparation above also goes through the shell; clearing leaves only the calls that the
    // close causes.
    shell.clear_calls();

    EXPECT_FALSE(shell.request_close("main"));
    ASSERT_TRUE(shell.window("main"));
    EXPECT_FALSE(shell.window("main")->visible);
    EXPECT_EQ(shell.activation_policy(), ActivationPolicy::Regular);
    // The whole log is compared, so an extra call or another order fails. The panel comes up
    // before the main window is hidden, and the policy is set last.
    std::vector<std::string> expected;
    if (c.panel_shown) expected.push_back("show_window ask-pexalo-panel");
    expected.push_back("hide_window main");
    expected.push_back("set_activation_policy regular");
    EXPECT_EQ(shell.calls(), expected);
    if (c.container) {
      EXPECT_TRUE(app.container->state->recording_state->read()->is_recording);
    }
  }
}

TEST_F(WindowManagerTest, CloseOfAnotherWindowIsLeftToTheShell) {
  WindowManager wm(app, services);
  install(wm);
  // True means the close went ahead, and the window is then gone. The main window answers false
  // and stays in existence.
  EXPECT_TRUE(shell.request_close("notification"));
  EXPECT_FALSE(shell.window("notification"));
}

TEST_F(WindowManagerTest, ExitRequestWithoutACodeIsRefused) {
  WindowManager wm(app, services);
  install(wm);
  ScopedLogCapture logs;
  shell.request_exit(std::nullopt);
  EXPECT_FALSE(shell.exit_code());
  EXPECT_TRUE(logs->contains(LogLevel::Info, "RunEvent: ExitRequested (no exit code) - keeping app alive in tray"));
  // Zero is a code like any other: what decides is whether a code is present, not its value.
  shell.request_exit(0);
  EXPECT_EQ(shell.exit_code(), 0);
  EXPECT_TRUE(logs->contains(LogLevel::Info, "RunEvent: ExitRequested with code 0 - allowing programmatic exit/restart"));
}

TEST_F(WindowManagerTest, FocusGainsRecheckTheVersionAtMostEvery1800Seconds) {
  WindowManager wm(app, services);
  install(wm);
  set_recording(true);
  auto count = [&](const std::string& call) {
    auto c = record.calls();
    return std::count(c.begin(), c.end(), call);
  };

  shell.change_focus("main", true);
  ASSERT_TRUE(eventually([&] { return count("version") == 1; }));
  EXPECT_EQ(count("liveness"), 1);
  const int64_t first = wm.last_version_check();
  EXPECT_NE(first, WindowManager::kNeverChecked);

  // Losing the focus only applies the overlay rule: recording and unfocused shows it.
  shell.change_focus("main", false);
  ASSERT_TRUE(eventually([&] { return shell.window("overlay")->visible; }));
  EXPECT_EQ(count("liveness"), 1);

  // Ten minutes are 600 s, inside the limit of 1800 s, so this focus gain checks liveness but not
  // the version. After 1800 s more, 2400 s have passed since the first check, the version is
  // checked again, and the stored time becomes first + 600 + 1800.
  clock.advance(std::chrono::minutes(10));
  shell.change_focus("main", true);
  ASSERT_TRUE(eventually([&] { return count("liveness") == 2; }));
  EXPECT_FALSE(shell.window("overlay")->visible);
  EXPECT_EQ(count("version"), 1);

  clock.advance(std::chrono::seconds(1800));
  shell.change_focus("main", true);
  ASSERT_TRUE(eventually([&] { return count("version") == 2; }));
  EXPECT_EQ(wm.last_version_check(), first + 600 + 1800);
}

// A failed check counts as a check. The time is stored all the same, so while offline the next
// focus gain within the limit does not try again.
TEST_F(WindowManagerTest, AFailedRecheckStillMovesTheTime) {
  services.version_recheck = []() -> std::expected<void, std::string> { return std::unexpected(std::string("offline")); };
  WindowManager wm(app, services);
  install(wm);
  ScopedLogCapture logs;
  shell.change_focus("main", true);
  ASSERT_TRUE(eventually([&] { return logs->contains(LogLevel::Error, "[VersionCheck] Focus re-check failed: offline"); }));
  EXPECT_NE(wm.last_version_check(), WindowManager::kNeverChecked);
}

TEST_F(WindowManagerTest, ShowMainWindowStopsAtTheFirstFailure) {
  shell.fail("focus_window", "no focus", 1);
  auto r = show_main_window(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to focus window: no focus");
  EXPECT_FALSE(shell.activation_policy());
  EXPECT_TRUE(shell.events_named("main-window-shown").empty());

  // By the time the event is sent the window is shown and focused, so a failure to send it does
  // not fail the call. The injected focus failure applied to one call only, which lets this one
  // get past it.
  shell.fail("emit_all", "closed", 1);
  EXPECT_TRUE(show_main_window(app));
  EXPECT_EQ(shell.activation_policy(), ActivationPolicy::Regular);

  shell.remove_window("main");
  EXPECT_EQ(show_main_window(app).error(), "Main window not found");
  EXPECT_EQ(hide_main_window(app).error(), "Main window not found");
  // A missing window counts as not visible, whereas showing or hiding it is an error.
  EXPECT_EQ(is_window_visible(app), false);
}

}  // namespace
}  // namespace pexalo::desktop_test
