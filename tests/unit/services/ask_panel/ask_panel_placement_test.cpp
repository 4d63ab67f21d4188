// Placement of the ask panel: the bottom-right arithmetic on a monitor's frame, the monitor the
// panel goes to, and the move in the monitor's physical pixels.

#include "services/ask_panel/ask_panel_placement.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/fake/fake_shell.hpp"

namespace pexalo {
namespace {

// Checks three layers of placing the ask panel: working out a logical position and size, scaling
// that position to physical pixels for the move, and choosing the monitor. The arithmetic runs on
// bare monitor values, while the move and the choice go through a FakeShell whose operations can
// be made to fail. Monitor frames are given in physical pixels with a scale, so an expected
// logical value starts from a division by that scale.
const MonitorInfo kRetina{"retina", {0, 0}, {2880, 1800}, 2.0};       // 1440 x 900 logical
const MonitorInfo kLeftOfPrimary{"left", {-1920, 0}, {1920, 1080}, 1.0};

TEST(AskPanelPlacement, BottomRightOfTheMonitorFrameInLogicalPixels) {
  struct Case {
    const char* name;
    MonitorInfo monitor;
    bool expanded;
    Point expected;
  };
  // The panel keeps 16 logical pixels from the right edge and 96 from the bottom. Retina
  // collapsed: 1440 - 56 - 16 = 1368 and 900 - 56 - 96 = 748. The left monitor's right edge is
  // -1920 + 1920 = 0, so x is -72.
  const Case cases[] = {
      {"retina, collapsed", kRetina, false, {1368, 748}},
      {"retina, expanded", kRetina, true, {1024, 204}},
      {"left of the primary, collapsed", kLeftOfPrimary, false, {-72, 928}},
      {"left of the primary, expanded", kLeftOfPrimary, true, {-416, 384}},
      // A monitor below another one at scale 1.5: its origin is divided too.
      {"offset monitor at 1.5", {"low", {0, 1620}, {2400, 1500}, 1.5}, false, {1528, 1928}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ask_panel_position(c.monitor, c.expanded), c.expected);
  }
  EXPECT_EQ(ask_panel_size(false), (Size{56, 56}));
  EXPECT_EQ(ask_panel_size(true), (Size{400, 600}));
}

TEST(AskPanelPlacement, MovesInThePhysicalPixelsOfTheTargetMonitor) {
  FakeShell shell;
  shell.add_window("ask-pexalo-panel");
  ASSERT_TRUE(position_at_monitor_right_edge(shell, "ask-pexalo-panel", kRetina, false));
  // The logical (1368, 748) times the scale of 2.
  EXPECT_EQ(shell.window("ask-pexalo-panel")->position, (Point{2736, 1496}));
  EXPECT_EQ(shell.window("ask-pexalo-panel")->size, (Size{800, 600})) << "placement never resizes";
  ASSERT_TRUE(position_at_monitor_right_edge(shell, "ask-pexalo-panel", kLeftOfPrimary, true));
  EXPECT_EQ(shell.window("ask-pexalo-panel")->position, (Point{-416, 384}));

  // The shell's own text must come back behind the prefix.
  shell.fail("set_window_position", "moved away", 1);
  EXPECT_EQ(position_at_monitor_right_edge(shell, "ask-pexalo-panel", kRetina, true).error(),
            "Failed to set position: moved away");
}

TEST(AskPanelPlacement, MonitorOfTheWindowElseThePrimaryElseNone) {
  struct Case {
    const char* name;
    std::function<void(FakeShell&)> script;
    std::expected<std::string, std::string> expected;  // the monitor's name, or the error
  };
  // Only a successful query that finds no monitor leads on to the primary; a failing query ends
  // the search with its error.
  const Case cases[] = {
      {"the monitor holding the window", [](FakeShell&) {}, "left"},
      {"no current monitor: the primary",
       [](FakeShell& s) { s.add_window("w", FakeWindow{.position = {-100, 10}, .off_monitor = true}); }, "retina"},
      {"current monitor query fails", [](FakeShell& s) { s.fail("current_monitor", "display gone"); },
       std::unexpected("Failed to get current monitor: display gone")},
      {"no monitor at all", [](FakeShell& s) { s.set_monitors({}); }, std::unexpected("No monitor found")},
      // The primary query's own text is not passed on.
      {"no current monitor, primary query fails",
       [](FakeShell& s) {
         s.add_window("w", FakeWindow{.position = {-100, 10}, .off_monitor = true});
         s.fail("primary_monitor", "display gone");
       },
       std::unexpected("No monitor found")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShell shell;
    shell.set_monitors({kRetina, kLeftOfPrimary});
    // x = -100 lies inside the left monitor's range of -1920 to 0, so the default answer differs
    // from the primary.
    shell.add_window("w", FakeWindow{.position = {-100, 10}});
    // Runs after the default setup, so a case can replace the window or the monitor list.
    c.script(shell);
    auto monitor = resolve_monitor(shell, "w");
    if (c.expected) {
      ASSERT_TRUE(monitor) << monitor.error();
      EXPECT_EQ(monitor->name, *c.expected);
    } else {
      ASSERT_FALSE(monitor);
      EXPECT_EQ(monitor.error(), c.expected.error());
    }
  }
}

}  // namespace
}  // namespace pexalo
