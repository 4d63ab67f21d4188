/*
 * Checks when the overlay window is shown, where it is placed and which text or error comes back.
 * Visibility follows from the stored setting, the recording flag and the focus of the main window,
 * which a test sets before it asks for an update. Placement works from the monitors the fake shell
 * reports. The last test covers the conversion from double to a 32-bit integer by itself.
 */
#include "desktop/overlay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/log.hpp"
#include "desktop_fixture.hpp"

namespace pexalo::desktop_test {
namespace {

class OverlayTest : public DesktopFixture {};

TEST_F(OverlayTest, VisibilityRule) {
  struct Case {
    std::optional<nlohmann::json> setting;  // nullopt: key absent
    bool recording;
    bool main_focused;
    bool main_exists;
    bool shown;
  };
  const std::vector<Case> cases = {
      {true, true, false, true, true},
      {std::nullopt, true, false, true, true},   // absent counts as on
      {"false", true, false, true, true},        // not a boolean counts as on
      {false, true, false, true, false},
      {true, false, false, true, false},
      {true, true, true, true, false},
      {true, true, false, false, true},          // no main window counts as not focused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.setting ? c.setting->dump() : "absent") << c.recording << c.main_focused
                                      << c.main_exists);
    TempDir data;
    app.data_dir = data.path();
    app.stores = std::make_shared<StoreRegistry>();
    if (c.setting) set_setting(settings_key::kOverlayEnabled, *c.setting);
    set_recording(c.recording);
    // Adding the window again resets its state and brings it back after a row that removed it.
    shell.add_window("main", FakeWindow{true, c.main_focused});
    if (!c.main_exists) shell.remove_window("main");
    shell.add_window("overlay", FakeWindow{!c.shown});  // start from the opposite state
    ScopedLogCapture logs;
    ASSERT_TRUE(update_overlay_visibility(app));
    EXPECT_EQ(shell.window("overlay")->visible, c.shown);
    // Showing logs one info line, hiding logs none.
    EXPECT_EQ(logs->messages(LogLevel::Info).size(), c.shown ? 1u : 0u);
  }
}

TEST_F(OverlayTest, AFailedFocusQueryCountsAsNotFocused) {
  set_recording(true);
  shell.fail("is_window_focused", "gone");
  ScopedLogCapture logs;
  ASSERT_TRUE(update_overlay_visibility(app));
  // A focus that cannot be read leans towards showing: with the setting on and a recording active,
  // only a main window known to have the focus keeps the overlay hidden.
  EXPECT_TRUE(shell.window("overlay")->visible);
  EXPECT_TRUE(logs->contains(LogLevel::Info,
                             "Overlay shown - overlay enabled: true, recording active: true, main window focused: false"));
}

TEST_F(OverlayTest, MissingOverlayAndRefusedShow) {
  set_recording(true);
  // Fails once only, so the next error comes from the missing window and not from this refusal.
  shell.fail("show_window", "refused", 1);
  EXPECT_EQ(update_overlay_visibility(app).error(), "Failed to show overlay window: refused");
  shell.remove_window("overlay");
  EXPECT_EQ(update_overlay_visibility(app).error(), "Overlay window not found");
  EXPECT_EQ(is_overlay_window_visible(app), false);
  // The command stores the setting even without a window.
  EXPECT_EQ(show_overlay_window(app).error(), "Overlay window not found");
  EXPECT_TRUE(get_overlay_enabled(app));
}

TEST_F(OverlayTest, HideByCommandKeepsTheOverlayHiddenThroughLaterRules) {
  set_recording(true);
  ASSERT_TRUE(hide_overlay_window(app));
  // With a recording active and main unfocused the rule would show the overlay. The hide command
  // has stored the setting as off, so it stays hidden until show_overlay_window turns the setting
  // on again.
  ASSERT_TRUE(update_overlay_visibility(app));
  EXPECT_FALSE(shell.window("overlay")->visible);
  ASSERT_TRUE(show_overlay_window(app));
  EXPECT_TRUE(shell.window("overlay")->visible);
}

TEST_F(OverlayTest, DefaultPlacement) {
  struct Case {
    std::string name;
    MonitorInfo primary;
    // The expected places fit x = width - 120 * scale and y = height / 4, each at least 20. Scale
    // 2 on 800x600 gives 800 - 240 = 560 and 600 / 4 = 150. On 100x60 the results -20 and 15 are
    // both raised to 20.
    Point expected;
  };
  const std::vector<Case> cases = {
      {"scale 1", {"a", {0, 0}, {800, 600}, 1.0}, {680, 150}},
      {"scale 2", {"a", {0, 0}, {800, 600}, 2.0}, {560, 150}},
      // 1.5: the bound uses the whole part of the scale, so the fallback on the current monitor
      // sets the same place.
      {"scale 1.5", {"a", {0, 0}, {1500, 900}, 1.5}, {1320, 225}},
      {"narrow and low", {"a", {0, 0}, {100, 60}, 1.0}, {20, 20}},
      {"zero scale counts as 1", {"a", {0, 0}, {800, 600}, 0.0}, {680, 150}},
      {"NaN scale counts as 1", {"a", {0, 0}, {800, 600}, std::nan("")}, {680, 150}},
      {"negative scale counts as 1", {"a", {0, 0}, {800, 600}, -2.0}, {680, 150}},
      {"infinite scale counts as 1", {"a", {0, 0}, {800, 600}, std::numeric_limits<double>::infinity()}, {680, 150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell.set_monitors({c.primary});
    ASSERT_TRUE(set_overlay_to_default_position(app));
    EXPECT_EQ(shell.window("overlay")->position, c.expected);
  }
}

TEST_F(OverlayTest, PlacementFallbacks) {
  shell.fail("primary_monitor", "no display", 1);
  // The failed query is not passed on to the caller: the call succeeds and the overlay ends at
  // 200, 50.
  ASSERT_TRUE(set_overlay_to_default_position(app));
  EXPECT_EQ(shell.window("overlay")->position, (Point{200, 50}));

  shell.set_monitors({});
  // An empty monitor list, unlike a failed query, is an error and moves nothing. Starting at 7, 7
  // would make an unwanted move visible.
  shell.add_window("overlay", FakeWindow{false, false, false, Point{7, 7}});
  EXPECT_EQ(set_overlay_to_default_position(app).error(), "No primary monitor found");
  EXPECT_EQ(shell.window("overlay")->position, (Point{7, 7}));
}

TEST_F(OverlayTest, MonitorInfoText) {
  shell.set_monitors({{"a", {0, 0}, {2560, 1440}, 2.0}, {"b", {2560, 0}, {1920, 1080}, 1.0}});
  // Sizes are printed as the monitor reports them: the scale of 2 does not turn 2560x1440 into
  // 1280x720.
  EXPECT_EQ(*get_monitor_info(app),
            "Primary Monitor: 2560x1440 at (0, 0)\nAvailable Monitors: 2\nMonitor 1: 2560x1440 at (0, 0)\n"
            "Monitor 2: 1920x1080 at (2560, 0)\n");
  shell.fail("available_monitors", "x", 1);
  // A failed list query only drops the list from the text; the primary line still comes back as a
  // success.
  EXPECT_EQ(*get_monitor_info(app), "Primary Monitor: 2560x1440 at (0, 0)\n");
}

TEST(OverlayConversionTest, TruncationClampsToTheSigned32BitRange) {
  // Rounding goes towards zero, so -1.9 gives -1 and not -2. 1e12 is far above the largest value,
  // 2147483647, and a plain cast of it or of NaN would be undefined behaviour, so the limits and 0
  // are fixed here.
  EXPECT_EQ(trunc_i32(1.9), 1);
  EXPECT_EQ(trunc_i32(-1.9), -1);
  EXPECT_EQ(trunc_i32(1e12), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(trunc_i32(-1e12), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(trunc_i32(std::nan("")), 0);
}

}  // namespace
}  // namespace pexalo::desktop_test
