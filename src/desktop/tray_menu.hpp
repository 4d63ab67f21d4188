#pragma once
// The tray menu for a sign-in, recording and restriction state, with its texts in one locale.
// A pure function of its inputs: it reads no store and needs no tray host.
//
//   signed out (recording or not): "show", separator, "quit"
//   signed in, not recording:      "show", "take_notes" (enabled unless features are
//                                  restricted), separator, "quit"
//   signed in, recording:          "finalize_meeting", "show", separator, "quit"

#include <functional>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace pexalo {

namespace tray_item {
inline constexpr std::string_view kShow = "show";
inline constexpr std::string_view kTakeNotes = "take_notes";
inline constexpr std::string_view kFinalizeMeeting = "finalize_meeting";
inline constexpr std::string_view kQuit = "quit";
}  // namespace tray_item

struct TrayMenuState {
  bool signed_in = false;
  bool recording = false;
  bool features_restricted = false;
};

// Looks up a text key ("system_tray.open_pexalo"); answers the key itself when it has no text.
using TextLookup = std::function<std::string(std::string_view key)>;

TrayMenu build_tray_menu(const TrayMenuState& state, const TextLookup& text);

// The same with the texts of locale `tag` ("en-US", "sv-SE", ...).
TrayMenu build_tray_menu_in_locale(const TrayMenuState& state, std::string_view tag);

}  // namespace pexalo
