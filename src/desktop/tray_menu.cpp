/*
 * Chooses the tray items from three flags and fills in their labels through a lookup passed in by
 * the caller, so the same layout serves the current locale and a named one.
 */
#include "desktop/tray_menu.hpp"

#include "app/locale.hpp"

namespace pexalo {

TrayMenu build_tray_menu(const TrayMenuState& state, const TextLookup& text) {
  const TrayMenuItem show{std::string(tray_item::kShow), text("system_tray.open_pexalo"), true, false};
  const TrayMenuItem quit{std::string(tray_item::kQuit), text("system_tray.quit_completely"), true, false};
  const TrayMenuItem separator{"", "", true, true};
  TrayMenu menu;
  // Sign-in is tested first: a recording that runs while signed out still gets the signed-out
  // menu, without a finalise item.
  if (!state.signed_in) {
    menu.items = {show, separator, quit};
  } else if (state.recording) {
    menu.items = {TrayMenuItem{std::string(tray_item::kFinalizeMeeting), text("system_tray.finalize_meeting"), true,
                               false},
                  show, separator, quit};
  } else {
    menu.items = {show,
                  TrayMenuItem{std::string(tray_item::kTakeNotes), text("system_tray.start_note_taking"),
                               !state.features_restricted, false},
                  separator, quit};
  }
  return menu;
}

TrayMenu build_tray_menu_in_locale(const TrayMenuState& state, std::string_view tag) {
  const std::string locale(tag);
  // Capturing by reference works because the lookups finish before build_tray_menu returns.
  return build_tray_menu(state, [&locale](std::string_view key) { return translate_in_locale(locale, key); });
}

}  // namespace pexalo
