#pragma once
// Who may call the commands that read the desktop (context capture, screenshots): only the pages
// of the `main` and `ask-pexalo-panel` windows, and only while a user is signed in (the
// container's `authenticated` flag). Every other call is refused before the command reads or
// runs anything.
//
// API:
//   std::expected<void, std::string> check_desktop_reader(const CommandCall& call);
//     Ok, or the rejection text: kRefusedWindow for another window, kRefusedSignedOut while no
//     user is signed in (the window is checked first). A refusal is logged as a warning with the
//     command and the window.
//   CommandHandler desktop_reader_only(CommandHandler handler);
//     The handler behind that check: a refused call is answered with the rejection text.

#include <expected>
#include <string>
#include <string_view>

#include "ipc/dispatcher.hpp"

namespace pexalo {

inline constexpr std::string_view kRefusedWindow = "Not available in this window";
inline constexpr std::string_view kRefusedSignedOut = "Not available while signed out";

std::expected<void, std::string> check_desktop_reader(const CommandCall& call);
CommandHandler desktop_reader_only(CommandHandler handler);

}  // namespace pexalo
