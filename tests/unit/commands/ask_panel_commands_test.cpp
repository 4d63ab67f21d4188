// The ask panel commands through the dispatcher: the ask panel rule against every command with its
// exact refusal lines, close in its order, the argument check, and the pending-screenshot slot.

#include "commands/ask_panel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "base/log.hpp"
#include "command_fixture.hpp"
#include "services/ask_panel/ask_panel_service.hpp"
#include "services/ask_panel/pending_screenshot.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using testing_support::CommandFixture;

// Gives each test a fake shell with one monitor, a hidden ask panel and a visible main window, in
// the allowed state. The panel service and the screenshot slot are reached through free functions
// and outlive a single test, so both are reset on the way in and on the way out.
class AskPanelCommands : public CommandFixture {
 protected:
  AskPanelCommands() {
    EXPECT_TRUE(register_ask_panel_commands(dispatcher));
    shell.set_monitors({MonitorInfo{"m", {0, 0}, {1920, 1080}, 1.0}});
    shell.add_window("ask-pexalo-panel", FakeWindow{.size = {400, 600}});
    shell.add_window("main", FakeWindow{.visible = true});
    replace_ask_panel_service(std::make_shared<AskPexaloPanelService>());
    clear_pending_screenshot();
    allow();
  }
  ~AskPanelCommands() override {
    // Work still queued for the main loop runs while the panel service is in place; dropping the
    // service first would let that work run without it.
    shell.drain_main();
    replace_ask_panel_service(nullptr);
    clear_pending_screenshot();
  }

  // Sets all three inputs of the ask panel rule at once, so nothing carries over from an earlier
  // call. The defaults mean allowed: signed in and neither restriction on. It writes through
  // app.container, which must not be null.
  void allow(bool authenticated = true, bool features_restricted = false, bool panel_restricted = false) {
    auto& state = *app.container->state;
    state.authenticated->store(authenticated);
    state.features_restricted->store(features_restricted);
    state.ask_panel_restricted->store(panel_restricted);
  }
  // Reads the fake window directly instead of asking the command under test, so it needs the panel
  // window to exist.
  bool visible() { return shell.window("ask-pexalo-panel")->visible; }
  bool expanded() { return ask_panel_service()->is_panel_expanded(); }
  size_t events(std::string_view name) { return shell.events_named(name).size(); }

  ScopedLogCapture logs;
};

TEST_F(AskPanelCommands, RuleAgainstEveryCommand) {
  struct Rule {
    const char* name;
    std::function<void()> set;
  };
  // Each rule breaks one condition and leaves the others allowed, so a refusal can be pinned on
  // that condition. The last one removes the state itself, which must count as refused.
  const Rule refusing[] = {
      {"signed out", [this] { allow(false, false, false); }},
      {"version restriction", [this] { allow(true, true, false); }},
      {"feature flag restriction", [this] { allow(true, false, true); }},
      {"no container", [this] { app.container.reset(); }},
  };
  // These are the commands that can bring up or enlarge the panel. Hiding, closing and collapsing
  // are not gated and have their own test.
  const std::pair<const char*, json> gated[] = {
      {"show_ask_pexalo_panel", json::object()},
      {"toggle_ask_pexalo_panel", json::object()},
      {"set_ask_pexalo_panel_expanded", {{"expanded", true}}},
  };
  const std::map<std::string, std::string> lines = {
      {"show_ask_pexalo_panel", "[PANEL] Features restricted — refusing to show Ask Pexalo panel"},
      {"toggle_ask_pexalo_panel", "[PANEL] Features restricted — refusing to toggle Ask Pexalo panel"},
      {"set_ask_pexalo_panel_expanded", "[PANEL] Features restricted — refusing to expand Ask Pexalo panel"},
  };
  // This extra owner keeps the state alive while the last rule empties app.container.
  auto container = app.container;
  for (const auto& rule : refusing) {
    for (const auto& [command, args] : gated) {
      SCOPED_TRACE(std::string(rule.name) + " / " + command);
      // Restored before the rule is set, because allow() dereferences the container and an earlier
      // round may have removed it.
      app.container = container;
      rule.set();
      shell.clear_calls();
      logs.sink().clear();
      // A refusal is not an error for the page: it gets null, just as on success, and only the log
      // tells the two apart.
      EXPECT_EQ(call(command, args), json(nullptr));
      // Comparing the whole list also proves that the refusal is logged once, with no other info
      // line beside it.
      EXPECT_EQ(logs->messages(LogLevel::Info), std::vector<std::string>{lines.at(command)});
      // The streamed front() is evaluated only when the check fails, which is when the list has an
      // element.
      EXPECT_TRUE(shell.calls().empty()) << "the panel was touched: " << shell.calls().front();
      EXPECT_FALSE(visible());
    }
  }
  app.container = container;

  // Allowed, each gated command does its work without a refusal line.
  allow();
  logs.sink().clear();
  EXPECT_EQ(call("show_ask_pexalo_panel"), json(nullptr));
  EXPECT_TRUE(visible());
  EXPECT_EQ(call("set_ask_pexalo_panel_expanded", {{"expanded", true}}), json(nullptr));
  EXPECT_TRUE(expanded());
  // The panel is visible at this point, so the toggle has to hide it.
  EXPECT_EQ(call("toggle_ask_pexalo_panel"), json(nullptr));
  EXPECT_FALSE(visible());
  for (const auto& [command, line] : lines) EXPECT_FALSE(logs->contains(LogLevel::Info, line)) << command;
}

TEST_F(AskPanelCommands, WhileRefusedThePanelCanStillBeCollapsedHiddenAndClosed) {
  ASSERT_EQ(call("show_ask_pexalo_panel"), json(nullptr));
  ASSERT_EQ(call("set_ask_pexalo_panel_expanded", {{"expanded", true}}), json(nullptr));
  // Only the sign-in flag is turned off; both restrictions stay off.
  allow(false);  // for example after a sign-out whose hide failed

  // A refused toggle leaves a visible panel visible.
  EXPECT_EQ(call("toggle_ask_pexalo_panel"), json(nullptr));
  EXPECT_TRUE(visible());

  // The gate looks at the argument, not just the command: true is refused in this state, false
  // goes through.
  EXPECT_EQ(call("set_ask_pexalo_panel_expanded", {{"expanded", false}}), json(nullptr));
  EXPECT_FALSE(expanded());
  EXPECT_EQ(shell.events_named(kSetAskPanelExpandedEvent).back().payload, json(false));
  // Collapsing also shrinks the window, from its expanded size to a 56 x 56 square.
  EXPECT_EQ(shell.window("ask-pexalo-panel")->size, (Size{56, 56}));

  EXPECT_EQ(call("hide_ask_pexalo_panel"), json(nullptr));
  EXPECT_FALSE(visible());
  EXPECT_EQ(call("is_ask_pexalo_panel_visible"), json(false));
  (void)shell.show_window("ask-pexalo-panel");
  EXPECT_EQ(call("is_ask_pexalo_panel_visible"), json(true));
  EXPECT_EQ(call("close_ask_pexalo_panel"), json(nullptr));
  EXPECT_FALSE(visible());
  // The two start-up commands answer null while refused as well, so a page that loads signed out
  // sees no error.
  EXPECT_EQ(call("init_ask_pexalo_panel"), json(nullptr));
  EXPECT_EQ(call("ask_pexalo_panel_react_ready"), json(nullptr));
}

TEST_F(AskPanelCommands, CloseEmptiesTheSlotCollapsesThenHides) {
  ASSERT_EQ(call("show_ask_pexalo_panel"), json(nullptr));
  ASSERT_EQ(call("set_ask_pexalo_panel_expanded", {{"expanded", true}}), json(nullptr));
  set_pending_screenshot("/tmp/shot.png");
  // Drops the calls made by show and expand, so the order below comes from close alone.
  shell.clear_calls();

  EXPECT_EQ(call("close_ask_pexalo_panel"), json(nullptr));
  EXPECT_EQ(call("get_pending_screenshot"), json(nullptr));
  EXPECT_FALSE(visible());
  EXPECT_FALSE(expanded());
  const auto order = shell.calls();
  const auto resize = std::find(order.begin(), order.end(), "set_window_size ask-pexalo-panel 56x56");
  const auto hide = std::find(order.begin(), order.end(), "hide_window ask-pexalo-panel");
  // Both calls must be found before their positions are compared; an absent resize would otherwise
  // show up as a wrong order.
  ASSERT_NE(resize, order.end());
  ASSERT_NE(hide, order.end());
  EXPECT_LT(resize, hide);
  EXPECT_EQ(shell.events_named(kSetAskPanelExpandedEvent).back().payload, json(false));

  // A failed collapse does not stop the hide.
  ASSERT_EQ(call("show_ask_pexalo_panel"), json(nullptr));
  // The last argument limits the failure to one call, so only the collapse inside this close is
  // hit.
  shell.fail("set_window_size", "configure refused", 1);
  EXPECT_EQ(call("close_ask_pexalo_panel"), json(nullptr));
  EXPECT_FALSE(visible());

  // Without the window the slot is still emptied, and the hide's text is the answer.
  set_pending_screenshot("/tmp/shot2.png");
  shell.remove_window("ask-pexalo-panel");
  // The hide's error is returned, yet the slot is emptied first, so a failed close cannot leave a
  // screenshot for the next page.
  EXPECT_EQ(call("close_ask_pexalo_panel"), std::unexpected(std::string("Ask Pexalo panel window not found")));
  EXPECT_EQ(call("get_pending_screenshot"), json(nullptr));
  EXPECT_EQ(call("is_ask_pexalo_panel_visible"), json(false));
}

TEST_F(AskPanelCommands, ServiceErrorsReachThePageUnchanged) {
  shell.fail("post_to_main", "loop gone", 1);
  // The error has two parts: the service's own prefix and the shell's text after the colon.
  EXPECT_EQ(call("init_ask_pexalo_panel"), std::unexpected(std::string("Failed to dispatch init: loop gone")));
  // The failure was set for a single call, so a second init goes through.
  EXPECT_EQ(call("init_ask_pexalo_panel"), json(nullptr));
  shell.fail("show_window", "no display", 1);
  EXPECT_EQ(call("show_ask_pexalo_panel"), std::unexpected(std::string("Failed to show panel: no display")));
  shell.fail("is_window_visible", "no display", 1);
  EXPECT_EQ(call("is_ask_pexalo_panel_visible"), std::unexpected(std::string("Failed to check visibility: no display")));
  shell.fail("hide_window", "no display", 1);
  EXPECT_EQ(call("hide_ask_pexalo_panel"), std::unexpected(std::string("Failed to hide panel: no display")));
}

TEST_F(AskPanelCommands, ExpandedMustBeABoolean) {
  // Covers an absent argument, a string that merely reads as true, and null. None may be converted
  // to a boolean.
  for (const json& args : {json::object(), json{{"expanded", "true"}}, json{{"expanded", nullptr}}}) {
    SCOPED_TRACE(args.dump());
    EXPECT_FALSE(call("set_ask_pexalo_panel_expanded", args));
  }
  // The argument check comes before any window work, so a refused call leaves no trace in the
  // shell.
  EXPECT_TRUE(shell.calls().empty());
}

TEST_F(AskPanelCommands, PendingScreenshotIsTakenOnce) {
  EXPECT_EQ(call("get_pending_screenshot"), json(nullptr));
  EXPECT_EQ(call("clear_pending_screenshot"), json(nullptr));
  set_pending_screenshot("/tmp/first.png");
  set_pending_screenshot("/tmp/second.png");  // two captures before the page mounts
  // The slot holds one path: a second capture replaces the first, and reading it empties the slot.
  EXPECT_EQ(call("get_pending_screenshot"), json("/tmp/second.png"));
  EXPECT_EQ(call("get_pending_screenshot"), json(nullptr));
  set_pending_screenshot("/tmp/third.png");
  // Clearing answers null even when a path was waiting, so the path is dropped and not handed out.
  EXPECT_EQ(call("clear_pending_screenshot"), json(nullptr));
  EXPECT_EQ(call("get_pending_screenshot"), json(nullptr));
}

}  // namespace
}  // namespace pexalo
