/*
 * Works out the panel's corner in logical pixels and moves the window there in physical ones. The
 * monitor found by resolve_monitor can be passed on to the positioning call, whose scale factor
 * then serves both conversions.
 */
#include "services/ask_panel/ask_panel_placement.hpp"

namespace pexalo {

Size ask_panel_size(bool expanded) { return expanded ? kAskPanelExpandedSize : kAskPanelCollapsedSize; }

// A 3840 x 2160 monitor at the origin with scale 2 has its logical edges at 1920 and 1080, so the
// collapsed panel goes to (1848, 928), which is physical (3696, 1856).
Point ask_panel_position(const MonitorInfo& monitor, bool expanded) {
  const double s = monitor.scale_factor;
  const double right = monitor.position.x / s + monitor.size.width / s;
  const double bottom = monitor.position.y / s + monitor.size.height / s;
  const Size size = ask_panel_size(expanded);
  return Point{right - size.width - kAskPanelRightMargin, bottom - size.height - kAskPanelBottomOffset};
}

std::expected<MonitorInfo, std::string> resolve_monitor(Shell& shell, std::string_view label) {
  auto current = shell.current_monitor(label);
  if (!current) return std::unexpected("Failed to get current monitor: " + current.error());
  // A failed query has already returned; an empty answer falls through to the primary monitor.
  if (*current) return **current;
  auto primary = shell.primary_monitor();
  if (primary && *primary) return **primary;
  return std::unexpected(std::string("No monitor found"));
}

std::expected<void, std::string> position_at_monitor_right_edge(Shell& shell, std::string_view label,
                                                                const MonitorInfo& monitor, bool expanded) {
  const Point logical = ask_panel_position(monitor, expanded);
  const double s = monitor.scale_factor;
  if (auto r = shell.set_window_position(label, Point{logical.x * s, logical.y * s}); !r) {
    return std::unexpected("Failed to set position: " + r.error());
  }
  return {};
}

}  // namespace pexalo
