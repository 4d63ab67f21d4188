#pragma once
// The text snapshot of an application's window, over the accessibility element tree: what the
// user selected and what the window shows, as one plain text for the assistant.
//
// Walks (each bounded by a depth count: an element visited with count 0 is ignored, the children
// of one visited with n are visited with n - 1; and by a budget: once the buffer holds the budget
// in bytes no further element is visited):
// - find_web_area: the first web area below an element (pre-order, depth 20; the element itself
//   is never tested).
// - collect_web_text: headings, list items, static texts and text areas of a web area (their
//   value, else their description; their children are not visited), joined by blanks, budget 3000.
// - collect_text_deep: every element's value, else description, then its children, joined by
//   blanks, budget 3000; for a web area whose elements carry no text under those roles.
// - collect_visible_text: the static texts, text areas and text fields of a native window (value
//   only), one per line, budget 2000; search and address fields are left out, and nothing inside
//   a web area is read.
// Password fields give nothing to any walk, and nothing below them is visited.
//
// A piece is appended trimmed, only when it is not blank, after the walk's separator when the
// buffer is not empty, and cut to (budget - buffer bytes) characters: a buffer never holds more
// than `budget` characters, but may hold more bytes when the text is not ASCII.
//
// capture_window_context:
// 1. Not enabled: fails with "Accessibility permission not granted".
// 2. The selection: from the application's focused element, else the focused element of its
//    focused window, else of its main window; the first that is not blank, as read (untrimmed),
//    cut to kMaxSelectionChars characters.
// 3. The window text: of the focused window, else of the main window: the web walk on the first
//    web area, else the deep walk on it, else the native walk on the window; trimmed and cut to
//    3000 (web) or 2000 (native) characters.
// 4. Both: "[User selected]\n<selection>\n\n[Window content]\n<text>"; only a selection:
//    "[User selected]\n<selection>"; only window text: the text alone; neither: nullopt.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.hpp"

namespace pexalo {

inline constexpr size_t kWebTextBudget = 3000;
inline constexpr size_t kVisibleTextBudget = 2000;
inline constexpr int kWebDepth = 20;
inline constexpr int kVisibleDepth = 10;
inline constexpr std::string_view kPermissionNotGranted = "Accessibility permission not granted";

// Unicode white space trimmed at both ends (UTF-8).
std::string_view trim_unicode(std::string_view text);
bool is_blank(std::string_view text);
// The first `n` characters (Unicode scalar values) of UTF-8 text.
std::string_view first_chars(std::string_view text, size_t n);
// Appends `piece` to `buffer` by the rule above.
void append_piece(std::string& buffer, std::string_view piece, size_t budget, std::string_view separator);

std::shared_ptr<AccessibleElement> find_web_area(AccessibleElement& element, int count);
void collect_web_text(AccessibleElement& element, int count, std::string& buffer);
void collect_text_deep(AccessibleElement& element, int count, std::string& buffer);
void collect_visible_text(AccessibleElement& element, int count, std::string& buffer);

// Step 3 on one window.
std::optional<std::string> window_text(AccessibleElement& window);
// Step 2.
std::optional<std::string> selected_text(AccessibleApplication& app);
// Step 4.
std::optional<std::string> compose_context(const std::optional<std::string>& selection,
                                           const std::optional<std::string>& text);

std::expected<std::optional<std::string>, std::string> capture_window_context(AccessibilitySource& source,
                                                                            uint32_t pid);

}  // namespace pexalo
