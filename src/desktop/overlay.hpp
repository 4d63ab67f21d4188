#pragma once
// The recording overlay: its visibility rule, its default place near the top-right corner of the
// primary monitor, show and hide by command (which store the overlay setting), and the monitor
// description text. Every operation acts through the shell (window work happens on the main
// thread); errors are plain texts.
//
// Units: the shell reports and takes positions in physical pixels; placement is computed in
// logical pixels (physical / scale factor) and handed back truncated to signed 32-bit integers.
// A scale factor that is zero, negative or not finite counts as 1.

#include <cstdint>
#include <expected>
#include <string>

namespace pexalo {

struct App;
struct MonitorInfo;

inline constexpr std::string_view kOverlayLabel = "overlay";
inline constexpr std::string_view kMainLabel = "main";

// Shows the overlay exactly while the overlay setting is on, a recording runs and the main window
// is not focused; hides it otherwise. The three facts are always read; an unreadable setting
// counts as on and a failed focus query as not focused.
std::expected<void, std::string> update_overlay_visibility(App& app);

// Places the overlay (never shows or hides it); a read-back mismatch is only logged.
std::expected<void, std::string> set_overlay_to_default_position(App& app);

// Whether `main` has the focus; false without a main window.
std::expected<bool, std::string> is_main_window_focused(App& app);

// Store overlay_enabled (true / false; store failures are silent), then show / hide the overlay
// whatever the rule says.
std::expected<void, std::string> show_overlay_window(App& app);
std::expected<void, std::string> hide_overlay_window(App& app);

// False without an overlay window.
std::expected<bool, std::string> is_overlay_window_visible(App& app);

// "Primary Monitor: WxH at (X, Y)" and "Available Monitors: N" with one "Monitor i: ..." line per
// monitor (from 1), physical values, each line ended by "\n"; a failed query leaves its lines out.
std::expected<std::string, std::string> get_monitor_info(App& app);

// The scale factor used for conversions: `scale` when positive and finite, else 1.
double usable_scale(double scale);
// Truncation toward zero into the signed 32-bit range (NaN gives 0).
int32_t trunc_i32(double value);

}  // namespace pexalo
