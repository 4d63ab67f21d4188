#pragma once
// Placement of the notification panel in the top-right corner of the primary monitor.
//
// compute_panel_placement is the arithmetic alone, in logical points: each monitor's physical
// rectangle divided by its own scale factor, the window's physical size divided by the scale factor
// of the monitor it is on (the primary's when that is unknown). position_panel runs it over the
// shell's window and monitor queries, applies the result and reads the position back; it may be
// called from any thread (the shell answers its queries on the main loop).

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace pexalo {

inline constexpr std::string_view kNotificationWindowLabel = "notification";
// How far, in logical points per axis, the position read back may differ from the one set
// before a mismatch is logged (strictly greater counts).
inline constexpr double kPlacementVerifyTolerance = 5.0;

struct PanelPlacementInput {
  MonitorInfo primary;
  std::optional<MonitorInfo> current;  // the monitor the window is on, when known
  Size window_size;                    // physical pixels
  double right_margin = 0.0;
  double top_margin = 0.0;
};

struct PanelPlacement {
  // The window's scale factor: the current monitor's, else the primary's.
  double window_scale = 1.0;
  Size logical_window;
  // The primary monitor's logical rectangle.
  Point primary_origin;
  Size primary_size;
  // Top-right corner of the primary monitor, less the margins.
  Point calculated;
  // Whether `calculated` lies within the primary monitor; its left edge may be overhung by up to
  // the window's own width. A coordinate that is not a number is never valid.
  bool valid = false;
  // The same corner on the current monitor, when there is one.
  std::optional<Point> fallback;
};

PanelPlacement compute_panel_placement(const PanelPlacementInput& in);

// The differences per axis between `expected` (logical) and the physical position read back
// converted with `primary_scale`, when either exceeds the tolerance.
std::optional<Point> placement_mismatch(Point expected, Point actual_physical, double primary_scale);

// Places the window "notification" at the top-right of the primary monitor with the margins.
// Errors: "Window not found", "Failed to get primary monitor: {}", "No primary monitor available",
// "Failed to get window size: {}", "Failed to set position: {}".
std::expected<void, std::string> position_panel(Shell& shell, double right_margin, double top_margin);

}  // namespace pexalo
