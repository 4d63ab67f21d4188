// Placement of the notification panel: the arithmetic over monitors and window size, the read-back
// tolerance, and position_panel over the fake shell's queries.

#include "services/notification/notification_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/log.hpp"
#include "platform/fake/fake_shell.hpp"

namespace pexalo {
namespace {

// In logical points this is 2880 / 2 by 1800 / 2, or 1440x900.
const MonitorInfo kRetina{"retina", {0, 0}, {2880, 1800}, 2.0};
const MonitorInfo kSideMonitor{"side", {2880, 0}, {1920, 1080}, 1.0};

// The monitors and the window size are in physical pixels; the margins and the calculated corner
// are in logical points.
struct PlacementCase {
  const char* name;
  MonitorInfo primary;
  std::optional<MonitorInfo> current;
  Size window;
  double right_margin;
  double top_margin;
  Point calculated;
  bool valid;
  double window_scale;
};

// x is the primary's logical right edge minus the window's logical width and the right margin:
// 2880 / 2 - 940 / 2 - 0 = 970. With the window on the 1.0 monitor its width stays 940, which
// gives 1440 - 940 = 500. In the tiny case x = 400 - 470 = -70 is still within the left bound of
// -470; y = 50 fails because the monitor is 40 points high.
TEST(PanelPlacement, CornerOfThePrimaryMonitorInLogicalPoints) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MonitorInfo tiny{"tiny", {0, 0}, {800, 80}, 2.0};  // 40 logical points high
  const PlacementCase cases[] = {
      {"retina example", kRetina, kRetina, {940, 180}, 0, 50, {970, 50}, true, 2.0},
      // The window's size uses its own monitor's factor; the corner uses the primary's rectangle.
      {"window on a 1.0 monitor", kRetina, kSideMonitor, {940, 180}, 0, 50, {500, 50}, true, 1.0},
      {"no current monitor: primary factor", kRetina, std::nullopt, {940, 180}, 0, 50, {970, 50}, true, 2.0},
      // The left bound is px - ww, inclusive.
      {"right margin = monitor width", kRetina, kRetina, {940, 180}, 1440, 50, {-470, 50}, true, 2.0},
      {"right margin beyond it", kRetina, kRetina, {940, 180}, 1441, 50, {-471, 50}, false, 2.0},
      {"negative top margin", kRetina, kRetina, {940, 180}, 0, -1, {970, -1}, false, 2.0},
      {"top margin = monitor height", kRetina, kRetina, {940, 180}, 0, 900, {970, 900}, true, 2.0},
      {"primary lower than the margin", tiny, tiny, {940, 180}, 0, 50, {-70, 50}, false, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PanelPlacement p = compute_panel_placement({c.primary, c.current, c.window, c.right_margin, c.top_margin});
    EXPECT_DOUBLE_EQ(p.calculated.x, c.calculated.x);
    EXPECT_DOUBLE_EQ(p.calculated.y, c.calculated.y);
    EXPECT_EQ(p.valid, c.valid);
    EXPECT_DOUBLE_EQ(p.window_scale, c.window_scale);
  }
  // NaN compares false with everything, so the range check must be one that such a margin fails
  // rather than slips through.
  EXPECT_FALSE(compute_panel_placement({kRetina, kRetina, {940, 180}, nan, 50}).valid);
  EXPECT_FALSE(compute_panel_placement({kRetina, kRetina, {940, 180}, 0, nan}).valid);
}

// The fallback uses the current monitor's own origin and factor: x = 2880 + 1920 - 940 - 10 =
// 3850. It is not range-checked, so the top margin of -5 that spoils the primary corner is kept
// here too. Without a current monitor there is no fallback.
TEST(PanelPlacement, FallbackIsTheSameCornerOfTheCurrentMonitor) {
  const PanelPlacement p = compute_panel_placement({kRetina, kSideMonitor, {940, 180}, 10, -5});
  ASSERT_TRUE(p.fallback);
  EXPECT_DOUBLE_EQ(p.fallback->x, 2880 + 1920 - 940 - 10);
  EXPECT_DOUBLE_EQ(p.fallback->y, -5);
  EXPECT_FALSE(compute_panel_placement({kRetina, std::nullopt, {940, 180}, 0, -5}).fallback);
}

// The position read back is physical and is divided by the scale before comparing: 1950 / 2 = 975
// is exactly 5 from 970 and passes, 1950.02 / 2 = 975.01 does not. The result carries the
// difference per axis, not the position.
TEST(PanelPlacement, ReadBackToleranceIsFivePointsExclusive) {
  const Point expected{970, 50};
  EXPECT_FALSE(placement_mismatch(expected, {1940, 100}, 2.0));
  EXPECT_FALSE(placement_mismatch(expected, {1950, 100}, 2.0));  // exactly 5.0 on x
  EXPECT_FALSE(placement_mismatch(expected, {1940, 90}, 2.0));   // exactly 5.0 on y
  auto x = placement_mismatch(expected, {1950.02, 100}, 2.0);    // 5.01 on x
  ASSERT_TRUE(x);
  EXPECT_NEAR(x->x, 5.01, 1e-9);
  EXPECT_TRUE(placement_mismatch(expected, {1940, 110.02}, 2.0));
}

class PositionPanel : public ::testing::Test {
 protected:
  PositionPanel() {
    shell.set_monitors({kRetina});
    shell.add_window("notification", FakeWindow{.size = {940, 180}, .scale_factor = 2.0});
  }
  // Failed attempts are recorded as well, so the size counts tries, not successes.
  std::vector<std::string> set_calls() {
    std::vector<std::string> out;
    for (auto& c : shell.calls()) {
      if (c.starts_with("set_window_position")) out.push_back(c);
    }
    return out;
  }
  FakeShell shell;
  ScopedLogCapture logs;
};

// The logical corner (970, 50) is multiplied by the factor 2 before it is set, giving (1940, 100).
TEST_F(PositionPanel, RetinaExampleSetsThePhysicalCornerAndVerifiesIt) {
  ASSERT_TRUE(position_panel(shell, 0.0, 50.0));
  EXPECT_EQ(shell.window("notification")->position, (Point{1940, 100}));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "✅ [POSITIONING] Logical window size: 470x90 (using scale factor: 2 from current monitor)"));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "🔔 [POSITIONING] Calculated position: (970, 50) on primary monitor 1440x900 at (0, 0)"));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "🔍 [POSITIONING VERIFY] Actual position after setting: (970, 50)"));
  EXPECT_TRUE(logs->messages(LogLevel::Error).empty());
}

// A window manager that puts the window a little off where it was asked to go.
class SkewedShell : public FakeShell {
 public:
  double skew = 0;  // physical pixels on x
  // Alters just what is read back; the stored position stays as it was set, and an error passes
  // through unchanged.
  ShellValue<Point> window_position(std::string_view label) override {
    auto p = FakeShell::window_position(label);
    if (p) p->x += skew;
    return p;
  }
};

// A mismatch is reported in the log but is not a failure, because the window has been placed, if a
// little off.
TEST(PositionPanelReadBack, MismatchBeyondFivePointsIsLoggedAndStillSucceeds) {
  for (double skew : {10.0, 10.02}) {  // 5.0 and 5.01 logical points at scale 2
    SCOPED_TRACE(skew);
    ScopedLogCapture logs;
    SkewedShell shell;
    shell.skew = skew;
    shell.set_monitors({kRetina});
    shell.add_window("notification", FakeWindow{.size = {940, 180}, .scale_factor = 2.0});
    ASSERT_TRUE(position_panel(shell, 0.0, 50.0));
    const auto errors = logs->messages(LogLevel::Error);
    if (skew == 10.0) {
      EXPECT_TRUE(errors.empty());
    } else {
      ASSERT_EQ(errors.size(), 1u);
      // Compares a prefix, since the computed 975.01 may print with further rounding digits.
      EXPECT_TRUE(errors[0].starts_with("❌ [POSITIONING VERIFY] Position mismatch! Expected: (970, 50), Got: (975.01"))
          << errors[0];
    }
  }
}

// For a valid position a refused set becomes the result, unlike a failed fallback, which is logged
// and followed by another attempt.
TEST_F(PositionPanel, FailedSetIsReported) {
  shell.fail("set_window_position", "refused");
  auto r = position_panel(shell, 0.0, 50.0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to set position: refused");
}

// A top margin of -10 makes the calculated y invalid. The fallback is set once and ends the work,
// so the read-back message for (970, -10) must not appear.
TEST_F(PositionPanel, InvalidPositionUsesTheCurrentMonitorFallbackWithoutVerifying) {
  ASSERT_TRUE(position_panel(shell, 0.0, -10.0));
  EXPECT_EQ(set_calls().size(), 1u);
  EXPECT_EQ(shell.window("notification")->position, (Point{1940, -20}));  // fallback on the same monitor
  EXPECT_TRUE(logs->contains(LogLevel::Info, "✅ [POSITIONING] Fallback position set successfully"));
  EXPECT_FALSE(logs->contains(LogLevel::Info, "🔍 [POSITIONING VERIFY] Actual position after setting: (970, -10)"));
}

// The first set, the fallback, fails and the second applies the calculated corner. With a single
// monitor both are the same point, so the number of calls is what tells the two apart.
TEST_F(PositionPanel, FailedFallbackAppliesTheInvalidPosition) {
  shell.fail("set_window_position", "busy", 1);
  ASSERT_TRUE(position_panel(shell, 0.0, -10.0));
  EXPECT_EQ(set_calls().size(), 2u);
  EXPECT_EQ(shell.window("notification")->position, (Point{1940, -20}));
  EXPECT_TRUE(logs->contains(LogLevel::Error, "❌ [POSITIONING] Failed to set fallback position: busy"));
}

// A failed current_monitor query is not an error. The window's width then uses the primary's
// factor, 940 / 2 = 470, and with no fallback to try, the invalid corner is logged and applied:
// (970, -10) * 2 = (1940, -20).
TEST_F(PositionPanel, InvalidPositionWithoutCurrentMonitorIsApplied) {
  shell.fail("current_monitor", "gone");
  ASSERT_TRUE(position_panel(shell, 0.0, -10.0));
  EXPECT_EQ(set_calls().size(), 1u);
  EXPECT_EQ(shell.window("notification")->position, (Point{1940, -20}));
  EXPECT_TRUE(logs->contains(LogLevel::Error,
                             "❌ [POSITIONING] Invalid calculated position: (970, -10), monitor bounds: 1440x900 at (0, 0)"));
}

TEST_F(PositionPanel, FailuresBeforePlacingLeaveTheWindowAlone) {
  struct Case {
    std::function<void(FakeShell&)> script;
    std::string error;
  };
  const Case cases[] = {
      {[](FakeShell& s) { s.remove_window("notification"); }, "Window not found"},
      {[](FakeShell& s) { s.set_monitors({}); }, "No primary monitor available"},
      {[](FakeShell& s) { s.fail("primary_monitor", "no display"); }, "Failed to get primary monitor: no display"},
      {[](FakeShell& s) { s.fail("window_size", "unrealized"); }, "Failed to get window size: unrealized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // A fresh shell for each case, so a removed window or scripted failure does not carry over to
    // the next.
    FakeShell s;
    s.set_monitors({kRetina});
    s.add_window("notification", FakeWindow{.position = {7, 7}, .size = {940, 180}, .scale_factor = 2.0});
    c.script(s);
    auto r = position_panel(s, 0.0, 50.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // Looks at the recorded calls rather than the position, which would miss an attempt that
    // failed.
    for (auto& call : s.calls()) EXPECT_FALSE(call.starts_with("set_window_position")) << call;
  }
}

}  // namespace
}  // namespace pexalo
