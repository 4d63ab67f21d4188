#pragma once
// The chat hand-over between the ask panel and the main window's chat page. The sending page
// stores its conversation state (a text the native side never parses) under a direction; every
// store is announced to all windows with "{direction}-transfer-ready" carrying the text, and a
// hand-over to the main window is followed by "navigate-to-ask-pexalo". A page that mounts later
// takes the pending text once.
//
// Only the two directions exist, "panel-to-main" and "main-to-panel", and a payload holds at most
// 1 MiB; anything else is refused and nothing is stored or announced. Each direction keeps its
// latest payload until it is taken or replaced.
//
// Threads: any thread; a process-wide mutex is held only while one entry moves in or out, never
// while an event is emitted.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pexalo {

struct App;

inline constexpr std::string_view kPanelToMain = "panel-to-main";
inline constexpr std::string_view kMainToPanel = "main-to-panel";
inline constexpr std::size_t kMaxChatTransferBytes = 1024 * 1024;
inline constexpr std::string_view kNavigateToAskPexaloEvent = "navigate-to-ask-pexalo";

// Errors: "Unknown chat transfer direction: {}" (the direction quoted, at most 200 characters),
// "Chat transfer payload too large: {} bytes (at most 1048576)". A failed emission is logged and
// is no failure: the payload stays pending.
std::expected<void, std::string> store_chat_transfer(App& app, std::string_view direction, std::string payload);
// Takes the direction's pending payload (nothing when none). Error: the unknown-direction text.
std::expected<std::optional<std::string>, std::string> get_pending_chat_transfer(std::string_view direction);

}  // namespace pexalo
