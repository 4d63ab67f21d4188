#pragma once
// Where the ask panel goes: a collapsed bubble (56 x 56) or the expanded chat (400 x 600), each
// 16 logical pixels from the right edge and 96 above the bottom edge of a monitor's full frame
// (not its work area).
//
// ask_panel_position is the arithmetic alone: the monitor's physical rectangle divided by its
// scale factor, then the panel's logical top-left corner. resolve_monitor and
// position_at_monitor_right_edge run it over the shell; they may be called from any thread (the
// shell answers on the main loop).

#include <expected>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace pexalo {

inline constexpr std::string_view kAskPanelWindowLabel = "ask-pexalo-panel";

// Logical pixels.
inline constexpr Size kAskPanelCollapsedSize{56, 56};
inline constexpr Size kAskPanelExpandedSize{400, 600};
inline constexpr double kAskPanelRightMargin = 16;
inline constexpr double kAskPanelBottomOffset = 16 + 80;

// The panel's logical size for the geometry.
Size ask_panel_size(bool expanded);

// The panel's logical top-left corner on `monitor` for the geometry: right edge minus the width
// minus 16, bottom edge minus the height minus 96. Negative on a monitor left of or above the
// primary one.
Point ask_panel_position(const MonitorInfo& monitor, bool expanded);

// The monitor the window `label` lies on, else the primary monitor. Errors: "Failed to get
// current monitor: {}" (the shell's text), "No monitor found" (no monitor at all, or the primary
// monitor's query failed).
std::expected<MonitorInfo, std::string> resolve_monitor(Shell& shell, std::string_view label);

// Moves the window `label` to its place for the geometry on `monitor` (the logical position
// converted with that monitor's scale factor); never resizes. Error: "Failed to set position: {}".
std::expected<void, std::string> position_at_monitor_right_edge(Shell& shell, std::string_view label,
                                                                const MonitorInfo& monitor, bool expanded);

}  // namespace pexalo
