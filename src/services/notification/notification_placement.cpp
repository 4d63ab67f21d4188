/*
 * Works out where the notification card belongs and moves it there. The arithmetic stays in
 * logical points; physical pixels appear only in what the shell reports and in the final move.
 * position_panel collects the monitors and the window size, hands them to compute_panel_placement,
 * applies the result through set_logical_position and checks the read-back with
 * placement_mismatch. A missing window, primary monitor or window size ends the call before
 * anything has moved. Nothing is kept between calls, so each one starts from what the shell
 * reports at that moment.
 */
#include "services/notification/notification_placement.hpp"

#include <cmath>

#include "base/log.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::notification_panel";

struct LogicalRect {
  double x, y, w, h;
};

// Divides origin and size alike by the monitor's own scale: 2880x1800 at scale 2 becomes 1440x900.
// Rectangles of monitors with different scales are therefore each in their own points.
LogicalRect logical(const MonitorInfo& m) {
  const double s = m.scale_factor;
  return {m.position.x / s, m.position.y / s, m.size.width / s, m.size.height / s};
}

// Sets a logical position; the shell takes physical pixels, at the window's scale factor.
ShellResult set_logical_position(Shell& shell, Point logical_position, double window_scale) {
  // Undoes the division made in compute_panel_placement, so it needs that same window scale:
  // logical (1080, 50) at scale 2 is sent as physical (2160, 100).
  return shell.set_window_position(kNotificationWindowLabel,
                                   Point{logical_position.x * window_scale, logical_position.y * window_scale});
}

}  // namespace

PanelPlacement compute_panel_placement(const PanelPlacementInput& in) {
  PanelPlacement out;
  const LogicalRect p = logical(in.primary);
  out.primary_origin = {p.x, p.y};
  out.primary_size = {p.w, p.h};
  // The window's size has to be divided by the scale of the monitor it is on now, which may differ
  // from the primary's.
  out.window_scale = in.current ? in.current->scale_factor : in.primary.scale_factor;
  const double ww = in.window_size.width / out.window_scale;
  const double wh = in.window_size.height / out.window_scale;
  out.logical_window = {ww, wh};
  // With a primary 1440 points wide at x 0, a window 720 pixels wide at scale 2 (360 points) and
  // no right margin, x is 1440 - 360 - 0 = 1080.
  const double x = p.x + p.w - ww - in.right_margin;
  const double y = p.y + in.top_margin;
  // The margins are what can push the result out of range. On that 1440-point monitor with a
  // 360-point window, a right margin of -400 gives x 1480, past the right edge, and one of 1500
  // gives x -420, below the limit of -360.
  out.calculated = {x, y};
  // Comparisons with NaN are false, so a coordinate that is not a number is invalid.
  out.valid = (p.x - ww <= x && x <= p.x + p.w) && (p.y <= y && y <= p.y + p.h);
  // Filled in whether or not the main result is valid; the caller decides if it is needed.
  if (in.current) {
    const LogicalRect c = logical(*in.current);
    out.fallback = Point{c.x + c.w - ww - in.right_margin, c.y + in.top_margin};
  }
  return out;
}

std::optional<Point> placement_mismatch(Point expected, Point actual_physical, double primary_scale) {
  const double dx = std::abs(actual_physical.x / primary_scale - expected.x);
  const double dy = std::abs(actual_physical.y / primary_scale - expected.y);
  // One axis over the tolerance is enough, and both differences are then returned. Expected (1080,
  // 50) against physical (2172, 100) at scale 2 reads as (1086, 50) and yields (6, 0).
  if (dx > kPlacementVerifyTolerance || dy > kPlacementVerifyTolerance) return Point{dx, dy};
  return std::nullopt;
}

std::expected<void, std::string> position_panel(Shell& shell, double right_margin, double top_margin) {
  log_info(kTarget, "🔔 [POSITIONING] Starting positioning function...");
  if (!shell.has_window(kNotificationWindowLabel)) {
    log_error(kTarget, "❌ [POSITIONING] Window not found");
    return std::unexpected(std::string("Window not found"));
  }
  log_info(kTarget, "✅ [POSITIONING] Window found, getting monitor info...");

  // Diagnostics; none of them changes the outcome.
  const Point before = shell.window_position(kNotificationWindowLabel).value_or(Point{});
  log_info(kTarget, "🔍 [POSITIONING DEBUG] Current window position: ({}, {})", before.x, before.y);
  // Stays empty when the query fails or reports no monitor. The value is also passed on to the
  // placement below, where being empty means the primary's scale is used and there is no fallback.
  std::optional<MonitorInfo> current;
  if (auto c = shell.current_monitor(kNotificationWindowLabel); c && *c) current = **c;
  if (current) {
    const LogicalRect c = logical(*current);
    log_info(kTarget, "🔍 [POSITIONING DEBUG] Current monitor: {}x{} at ({}, {}), scale: {}", c.w, c.h, c.x, c.y,
             current->scale_factor);
  }
  // A failed query counts as an empty list, which only affects the log.
  const std::vector<MonitorInfo> monitors = shell.available_monitors().value_or(std::vector<MonitorInfo>{});
  log_info(kTarget, "🔍 [POSITIONING DEBUG] Available monitors: {}", monitors.size());
  for (size_t i = 0; i < monitors.size(); ++i) {
    const LogicalRect m = logical(monitors[i]);
    log_info(kTarget, "🔍 [POSITIONING DEBUG] Monitor {}: {}x{} at ({}, {}), scale: {}", i, m.w, m.h, m.x, m.y,
             monitors[i].scale_factor);
  }

  // Two layers to check: the outer one fails when the query itself failed, the inner one is empty
  // when the system has no primary monitor.
  auto primary = shell.primary_monitor();
  if (!primary) {
    log_error(kTarget, "❌ [POSITIONING] Failed to get primary monitor: {}", primary.error());
    return std::unexpected("Failed to get primary monitor: " + primary.error());
  }
  if (!*primary) {
    log_error(kTarget, "❌ [POSITIONING] No primary monitor available");
    return std::unexpected(std::string("No primary monitor available"));
  }
  log_info(kTarget, "✅ [POSITIONING] Primary monitor found");
  const MonitorInfo& pm = **primary;
  const LogicalRect p = logical(pm);
  log_info(kTarget, "✅ [POSITIONING] Primary monitor info: {}x{} at ({}, {}), scale: {}", p.w, p.h, p.x, p.y,
           pm.scale_factor);

  log_info(kTarget, "🔔 [POSITIONING] Getting current window size...");
  auto size = shell.window_size(kNotificationWindowLabel);
  if (!size) {
    log_error(kTarget, "❌ [POSITIONING] Failed to get window size: {}", size.error());
    return std::unexpected("Failed to get window size: " + size.error());
  }
  log_info(kTarget, "✅ [POSITIONING] Physical window size: {}x{}", size->width, size->height);

  const PanelPlacement placement = compute_panel_placement({pm, current, *size, right_margin, top_margin});
  log_info(kTarget, "✅ [POSITIONING] Logical window size: {}x{} (using scale factor: {} from current monitor)",
           placement.logical_window.width, placement.logical_window.height, placement.window_scale);
  const Point xy = placement.calculated;
  log_info(kTarget, "🔔 [POSITIONING] Calculated position: ({}, {}) on primary monitor {}x{} at ({}, {})", xy.x, xy.y,
           p.w, p.h, p.x, p.y);

  // A successful fallback returns at once, without the read-back check. With no current monitor,
  // or when the fallback move fails, control falls through and the calculated position is applied
  // all the same, so the caller sees the error of that second move.
  if (!placement.valid) {
    log_error(kTarget, "❌ [POSITIONING] Invalid calculated position: ({}, {}), monitor bounds: {}x{} at ({}, {})", xy.x,
              xy.y, p.w, p.h, p.x, p.y);
    if (placement.fallback) {
      const Point f = *placement.fallback;
      log_info(kTarget, "🔄 [POSITIONING] Using fallback position on current monitor: ({}, {})", f.x, f.y);
      if (auto r = set_logical_position(shell, f, placement.window_scale); r) {
        log_info(kTarget, "✅ [POSITIONING] Fallback position set successfully");
        return {};
      } else {
        log_error(kTarget, "❌ [POSITIONING] Failed to set fallback position: {}", r.error());
      }
    }
  }

  log_info(kTarget, "🔔 [POSITIONING] Applying calculated position ({}, {}) through the shell's window positioning",
           xy.x, xy.y);
  if (auto r = set_logical_position(shell, xy, placement.window_scale); !r) {
    log_error(kTarget, "❌ [POSITIONING] Failed to set position: {}", r.error());
    return std::unexpected("Failed to set position: " + r.error());
  }
  log_info(kTarget, "✅ [POSITIONING] Position set successfully");

  // The check only logs. A failed read-back is skipped silently, and a mismatch still returns
  // success because the move itself was accepted.
  if (auto after = shell.window_position(kNotificationWindowLabel)) {
    const double ax = after->x / pm.scale_factor;
    const double ay = after->y / pm.scale_factor;
    log_info(kTarget, "🔍 [POSITIONING VERIFY] Actual position after setting: ({}, {})", ax, ay);
    if (auto diff = placement_mismatch(xy, *after, pm.scale_factor)) {
      log_error(kTarget, "❌ [POSITIONING VERIFY] Position mismatch! Expected: ({}, {}), Got: ({}, {}), Diff: ({}, {})",
                xy.x, xy.y, ax, ay, diff->x, diff->y);
    }
  }
  return {};
}

}  // namespace pexalo
