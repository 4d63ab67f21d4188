#pragma once
// The ask panel: the window "ask-pexalo-panel", a floating chat at the bottom right of the screen,
// shown as a 56 x 56 bubble and expanded to a 400 x 600 chat.
//
// Public API (what other subsystems call; everything else here serves the commands):
//
//   Gated operations — what the tray, the main window's close, the global shortcuts and the pages
//   use to bring the panel up. Each checks the ask panel rule (signed in, and neither the
//   version restriction nor the feature-flag restriction holds) and, when it is not met, writes
//   one info line and succeeds without touching the panel; a caller cannot tell a refusal from a
//   success. Collapsing is never refused.
//     show_ask_pexalo_panel(app)                  shows the panel collapsed on the main window's monitor
//     toggle_ask_pexalo_panel(app)                hides a visible panel, shows a hidden one
//     set_ask_pexalo_panel_expanded(app, bool)    expands (gated) or collapses (never refused) in place
//     close_ask_pexalo_panel(app)                 empties the pending-screenshot slot, collapses, hides
//
//   The service, never gated: ask_panel_service()->
//     hide_panel(app), is_panel_visible(app) (false without the window), is_panel_expanded()
//
//   The pending-screenshot slot (services/ask_panel/pending_screenshot.hpp): a screenshot delivered
//   to the panel is stored with set_pending_screenshot(path) before "screenshot-ready" goes out.
//
// Every operation answers nothing or one error text (the texts are the ones the pages see).
// Events: "show-ask-pexalo-panel" (null) after each show; "set-ask-pexalo-panel-expanded" (the
// boolean) after each resize. A failed emission is ignored.
//
// Threads: any thread may call any operation. Window operations go through the shell (inline on
// the main thread, otherwise queued there and awaited). The one-time conversion into a utility
// panel runs on the main thread: inline there, otherwise posted ahead of the caller's later
// window operations and not awaited. A mutex makes the test-and-post one step, so racing first
// callers convert once; a post the shell refuses leaves the conversion undone, and the next call
// tries again. The expanded flag is an atomic, set only after the window took the new size.

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace pexalo {

struct App;

using AskPanelResult = std::expected<void, std::string>;

inline constexpr std::string_view kShowAskPanelEvent = "show-ask-pexalo-panel";
inline constexpr std::string_view kSetAskPanelExpandedEvent = "set-ask-pexalo-panel-expanded";

class AskPexaloPanelService {
 public:
  // Converts the window into the utility panel once; later calls return at once. Error: "Failed
  // to dispatch init: {}" (the conversion is then still to do).
  AskPanelResult init_panel(App& app);
  // Initialises when needed, places the panel collapsed on the main window's monitor (its own
  // when there is no main window), sizes it, shows it and emits "show-ask-pexalo-panel".
  AskPanelResult show_panel(App& app);
  AskPanelResult hide_panel(App& app);
  AskPanelResult toggle_panel(App& app);
  std::expected<bool, std::string> is_panel_visible(App& app);
  bool is_panel_expanded() const { return expanded_.load(); }
  // Places and sizes the panel for the geometry on its own monitor and emits
  // "set-ask-pexalo-panel-expanded"; never shows or hides it.
  AskPanelResult set_panel_expanded(App& app, bool expanded);
  // Places the panel for the geometry on its own monitor without resizing it.
  AskPanelResult position_panel_right_edge(App& app, bool expanded);
  AskPanelResult panel_react_ready();

 private:
  std::mutex init_mutex_;
  bool init_done_ = false;  // guarded by init_mutex_
  std::atomic<bool> expanded_{false};
};

// The process-wide service, created on first use.
std::shared_ptr<AskPexaloPanelService> ask_panel_service();
// Replaces the process-wide service (tests start each case from a fresh one; null: a fresh one
// is made on the next use).
void replace_ask_panel_service(std::shared_ptr<AskPexaloPanelService> service);

// The ask panel rule: a container is there, the user is signed in, and neither restriction holds.
bool is_ask_panel_allowed(App& app);

AskPanelResult show_ask_pexalo_panel(App& app);
AskPanelResult toggle_ask_pexalo_panel(App& app);
AskPanelResult set_ask_pexalo_panel_expanded(App& app, bool expanded);
// Never refused; the slot is emptied even when the window is missing, and a failed collapse does
// not stop the hide, whose result is the answer.
AskPanelResult close_ask_pexalo_panel(App& app);

}  // namespace pexalo
