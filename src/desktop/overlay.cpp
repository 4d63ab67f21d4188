/*
 * Decides whether the recording overlay is on screen and computes where it stands. The visibility
 * rule and the two commands both end in show_or_hide, but the commands store the setting first and
 * skip the rule. Placement reads the monitors, turns physical values into logical ones, picks a
 * spot on the primary monitor, converts it back and checks it before moving the window. Nothing is
 * remembered here between calls: the window state comes from the shell and the wish from the
 * settings store.
 */
#include "desktop/overlay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/settings_store.hpp"
#include "base/log.hpp"
#include "desktop/desktop_services.hpp"

namespace pexalo {
namespace {

constexpr std::string_view kTarget = "pexalo::desktop::overlay";
// Logical pixels from the monitor's right edge to the x position given to the overlay, so the
// window's own width has to fit into this distance.
constexpr double kRightInset = 120;
constexpr double kMinInset = 20;
constexpr double kTopFraction = 0.25;
constexpr int64_t kLeftMargin = 100;
// Physical pixels by which the position read back may differ on one axis before a mismatch is
// logged.
constexpr int64_t kVerifyTolerance = 10;
// Handed to the shell as it stands, with no scale applied, because no monitor data is at hand when
// it is used.
constexpr Point kDetectionFallback{200, 50};

// A monitor's rectangle in logical pixels together with the divisor that produced it. The scale
// has already been through usable_scale, so multiplying by it leads back to physical pixels.
struct Logical {
  double x, y, w, h, scale;
};

// Example: a 3840x2160 monitor at (1920, 0) with scale 2 becomes 1920x1080 at (960, 0). The origin
// is divided as well as the size.
Logical logical_of(const MonitorInfo& m) {
  const double s = usable_scale(m.scale_factor);
  return {m.position.x / s, m.position.y / s, m.size.width / s, m.size.height / s, s};
}

// Saturates instead of wrapping. The callers multiply two 32-bit values in 64 bits, where the
// product fits, and bring it back into range here.
int32_t clamp_i32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The shared last step of the rule and the commands. A missing overlay window is an error even for
// a hide, whereas is_overlay_window_visible answers false for it.
std::expected<void, std::string> show_or_hide(App& app, bool show) {
  if (!app.shell->has_window(kOverlayLabel)) return std::unexpected(std::string("Overlay window not found"));
  if (show) {
    if (auto r = app.shell->show_window(kOverlayLabel); !r) {
      return std::unexpected(fmt::format("Failed to show overlay window: {}", r.error()));
    }
  } else if (auto r = app.shell->hide_window(kOverlayLabel); !r) {
    return std::unexpected(fmt::format("Failed to hide overlay window: {}", r.error()));
  }
  return {};
}

}  // namespace

double usable_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

int32_t trunc_i32(double value) {
  // NaN has to be caught first: it compares false with both limits and would otherwise reach the
  // cast.
  if (std::isnan(value)) return 0;
  // The limits are tested before the cast because converting an out-of-range double to int32_t is
  // undefined behaviour. So 3.9 gives 3, -3.9 gives -3 and 1e12 gives 2147483647.
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

std::expected<bool, std::string> is_main_window_focused(App& app) {
  if (!app.shell->has_window(kMainLabel)) return false;
  auto r = app.shell->is_window_focused(kMainLabel);
  if (!r) return std::unexpected(fmt::format("Failed to check window focus: {}", r.error()));
  return *r;
}

std::expected<void, std::string> update_overlay_visibility(App& app) {
  const bool enabled = get_overlay_enabled(app);
  const bool recording = desktop_is_recording(app);
  const bool focused = is_main_window_focused(app).value_or(false);
  // Nothing here watches the three facts, so this function has to be called again after one of
  // them changes. With the setting on and a recording running, a call after the main window gains
  // the focus hides the overlay.
  const bool show = enabled && recording && !focused;
  if (auto r = show_or_hide(app, show); !r) return r;
  if (show) {
    log_info(kTarget, "Overlay shown - overlay enabled: {}, recording active: {}, main window focused: {}", enabled,
             recording, focused);
  }
  return {};
}

std::expected<void, std::string> set_overlay_to_default_position(App& app) {
  Shell& shell = *app.shell;
  log_info(kTarget, "🔄 [OVERLAY POSITIONING] Setting overlay to default position");
  if (!shell.has_window(kOverlayLabel)) return std::unexpected(std::string("Overlay window not found"));

  // Read for the log alone; a failed query falls back to a default Point and does not stop the
  // placement. The monitor list below is treated the same way, with an empty list.
  const Point current_pos = shell.window_position(kOverlayLabel).value_or(Point{});
  log_info(kTarget, "🔍 [OVERLAY DEBUG] Current overlay position: ({}, {})", trunc_i32(current_pos.x),
           trunc_i32(current_pos.y));

  // Stays empty when the query fails or names no monitor. Later it decides which scale factor is
  // used and supplies the monitor for the fallback position.
  std::optional<MonitorInfo> current;
  if (auto r = shell.current_monitor(kOverlayLabel); r && *r) current = **r;
  if (current) {
    const Logical c = logical_of(*current);
    log_info(kTarget, "🔍 [OVERLAY DEBUG] Current monitor: {}x{} at ({}, {}), scale: {}", c.w, c.h, c.x, c.y, c.scale);
  }
  const auto monitors = shell.available_monitors().value_or(std::vector<MonitorInfo>{});
  log_info(kTarget, "🔍 [OVERLAY DEBUG] Available monitors: {}", monitors.size());
  for (size_t i = 0; i < monitors.size(); ++i) {
    const Logical m = logical_of(monitors[i]);
    log_info(kTarget, "🔍 [OVERLAY DEBUG] Monitor {}: {}x{} at ({}, {}), scale: {}", i, m.w, m.h, m.x, m.y, m.scale);
  }

  // Two outcomes are kept apart: a failed query moves the overlay to the fixed fallback point and
  // can still succeed, while a query that works but names no primary monitor is an error and moves
  // nothing.
  auto primary_answer = shell.primary_monitor();
  if (!primary_answer) {
    log_info(kTarget, "Monitor detection failed, using fallback positioning");
    if (auto r = shell.set_window_position(kOverlayLabel, kDetectionFallback); !r) {
      return std::unexpected(fmt::format("Failed to set overlay position: {}", r.error()));
    }
    return {};
  }
  if (!*primary_answer) return std::unexpected(std::string("No primary monitor found"));
  const MonitorInfo& primary = **primary_answer;
  const Logical p = logical_of(primary);
  log_info(kTarget, "✅ [OVERLAY POSITIONING] Primary monitor: {}x{} at ({}, {}), scale: {}", p.w, p.h, p.x, p.y,
           p.scale);

  // Example: 1920x1080 at (0, 0) gives x = max(1800, 20) = 1800 and y = max(270, 20) = 270. On a
  // monitor 100 wide the right inset would give -20, so the minimum inset wins with 20.
  const double x = std::max(p.x + p.w - kRightInset, p.x + kMinInset);
  const double y = std::max(p.y + kTopFraction * p.h, p.y + kMinInset);
  log_info(kTarget, "🔄 [OVERLAY POSITIONING] Calculated logical position: ({}, {}) on primary monitor {}x{} at ({}, {})",
           x, y, p.w, p.h, p.x, p.y);

  // Monitors are matched by their physical origin, as both answers describe the same layout. The
  // current monitor's factor is taken when the origins agree; otherwise the target is on the
  // primary monitor, so the primary's factor applies.
  double s = p.scale;
  if (!current) {
    log_info(kTarget, "🔍 [OVERLAY POSITIONING] No current monitor detected, using primary scale factor");
  } else if (current->position.x == primary.position.x && current->position.y == primary.position.y) {
    s = usable_scale(current->scale_factor);
    log_info(kTarget, "🔍 [OVERLAY POSITIONING] Overlay on same monitor as primary, using current scale factor");
  } else {
    log_info(kTarget,
             "🔍 [OVERLAY POSITIONING] Overlay on different monitor than primary, using primary scale factor for position");
  }

  // Back to physical pixels, which the shell expects. A logical (1800, 270) with scale 2 becomes
  // (3600, 540).
  const int32_t px = trunc_i32(x * s);
  const int32_t py = trunc_i32(y * s);
  log_info(kTarget, "🔄 [OVERLAY POSITIONING] Final physical position: ({}, {}) using scale factor: {}", px, py, s);

  const int64_t whole_scale = trunc_i32(s);
  const bool valid = px >= static_cast<int64_t>(trunc_i32(p.x * s)) - kLeftMargin &&
                     px <= clamp_i32(static_cast<int64_t>(trunc_i32(p.x + p.w)) * whole_scale) &&
                     py >= trunc_i32(p.y * s) &&
                     py <= clamp_i32(static_cast<int64_t>(trunc_i32(p.y + p.h)) * whole_scale);
  if (!valid) {
    log_error(kTarget, "❌ [OVERLAY POSITIONING] Invalid calculated position: ({}, {}), using fallback", px, py);
    // Applies the same insets to the monitor the overlay is on, with that monitor's own scale, and
    // returns from inside this branch. The read-back here is logged without being compared.
    if (current) {
      const Logical c = logical_of(*current);
      const double fx = std::max(c.x + kMinInset, c.x + c.w - kRightInset);
      const double fy = std::max(c.y + kTopFraction * c.h, c.y + kMinInset);
      const int32_t fpx = trunc_i32(fx * c.scale);
      const int32_t fpy = trunc_i32(fy * c.scale);
      log_info(kTarget, "🔄 [OVERLAY POSITIONING] Using fallback position on current monitor: ({}, {})", fpx, fpy);
      if (auto r = shell.set_window_position(kOverlayLabel, Point{static_cast<double>(fpx), static_cast<double>(fpy)});
          !r) {
        return std::unexpected(fmt::format("Failed to set overlay fallback position: {}", r.error()));
      }
      if (auto back = shell.window_position(kOverlayLabel)) {
        log_info(kTarget, "🔍 [OVERLAY POSITIONING VERIFY] Actual fallback position after setting: ({}, {})",
                 trunc_i32(back->x), trunc_i32(back->y));
      }
      return {};
    }
  }

  if (auto r = shell.set_window_position(kOverlayLabel, Point{static_cast<double>(px), static_cast<double>(py)}); !r) {
    return std::unexpected(fmt::format("Failed to set overlay position: {}", r.error()));
  }
  // The window may end up somewhere other than requested, so the position is read back. When it
  // cannot be read, the placement still counts as done.
  auto back = shell.window_position(kOverlayLabel);
  if (!back) return {};
  const int32_t ax = trunc_i32(back->x);
  const int32_t ay = trunc_i32(back->y);
  log_info(kTarget, "🔍 [OVERLAY POSITIONING VERIFY] Actual position after setting: ({}, {})", ax, ay);
  // Widened to 64 bits before subtracting, since two 32-bit positions can lie further apart than
  // 32 bits hold. With 3600 requested, 3606 passes silently and 3611 is logged as a mismatch.
  const int64_t dx = std::llabs(static_cast<int64_t>(ax) - px);
  const int64_t dy = std::llabs(static_cast<int64_t>(ay) - py);
  if (dx > kVerifyTolerance || dy > kVerifyTolerance) {
    log_error(kTarget, "❌ [OVERLAY POSITIONING VERIFY] Position mismatch! Expected: ({}, {}), Got: ({}, {}), Diff: ({}, {})",
              px, py, ax, ay, dx, dy);
  }
  return {};
}

namespace {
std::expected<void, std::string> set_overlay_by_command(App& app, bool show) {
  if (show) {
    log_info(kTarget, "Showing overlay window from command");
  } else {
    log_info(kTarget, "Hiding overlay window from command");
  }
  // Stored before the window is touched, so the choice stays saved even if the show or hide then
  // fails. update_overlay_visibility reads this setting on its next run and may hide an overlay
  // shown here when no recording is running.
  if (auto store = open_settings_store(app)) {
    (void)(*store)->set_and_save(settings_key::kOverlayEnabled, nlohmann::json(show));
  }
  return show_or_hide(app, show);
}
}  // namespace

std::expected<void, std::string> show_overlay_window(App& app) { return set_overlay_by_command(app, true); }
std::expected<void, std::string> hide_overlay_window(App& app) { return set_overlay_by_command(app, false); }

std::expected<bool, std::string> is_overlay_window_visible(App& app) {
  if (!app.shell->has_window(kOverlayLabel)) return false;
  auto r = app.shell->is_window_visible(kOverlayLabel);
  if (!r) return std::unexpected(fmt::format("Failed to check overlay window visibility: {}", r.error()));
  return *r;
}

std::expected<std::string, std::string> get_monitor_info(App& app) {
  if (!app.shell->has_window(kOverlayLabel)) return std::unexpected(std::string("Overlay window not found"));
  std::string text;
  if (auto p = app.shell->primary_monitor(); p && *p) {
    const MonitorInfo& m = **p;
    text += fmt::format("Primary Monitor: {}x{} at ({}, {})\n", trunc_i32(m.size.width), trunc_i32(m.size.height),
                        trunc_i32(m.position.x), trunc_i32(m.position.y));
  }
  if (auto list = app.shell->available_monitors()) {
    text += fmt::format("Available Monitors: {}\n", list->size());
    for (size_t i = 0; i < list->size(); ++i) {
      const MonitorInfo& m = (*list)[i];
      // Counts from 1, while the log lines of set_overlay_to_default_position count from 0:
      // Monitor 1 here is Monitor 0 there.
      text += fmt::format("Monitor {}: {}x{} at ({}, {})\n", i + 1, trunc_i32(m.size.width), trunc_i32(m.size.height),
                          trunc_i32(m.position.x), trunc_i32(m.position.y));
    }
  }
  return text;
}

}  // namespace pexalo
