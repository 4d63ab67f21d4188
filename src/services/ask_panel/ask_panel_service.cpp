/*
 * Drives the ask panel window through the app's Shell. The free functions at the end check whether
 * the panel is allowed, then forward to one shared service; collapsing and closing skip that
 * check. The service methods look up the window, pick a monitor, place the window on it, then size
 * it with that monitor's scale, and only then record the state and tell the pages. Showing goes
 * through init_panel first, so the utility-panel conversion is requested before the window is
 * placed or shown. Shared state is small: the service pointer and init flag, each under its own
 * mutex, and the atomic expanded flag.
 */
#include "services/ask_panel/ask_panel_service.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/log.hpp"
#include "services/ask_panel/ask_panel_placement.hpp"
#include "services/ask_panel/pending_screenshot.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::ask_panel";
constexpr std::string_view kMainLabel = "main";
using json = nlohmann::json;

std::mutex g_service_mutex;
// Null until the first ask_panel_service() call and again after a null replacement. Callers get
// their own shared_ptr, so a service that is replaced in mid-call lives until that call ends.
std::shared_ptr<AskPexaloPanelService> g_service;

std::unexpected<std::string> window_not_found() { return std::unexpected(std::string("Ask Pexalo panel window not found")); }

// The conversion itself, on the main thread; failures are only logged.
void convert_panel(Shell& shell) {
  // Looked up when the conversion runs, not when it was requested: a posted conversion runs later,
  // and the window may not be there by then.
  if (!shell.has_window(kAskPanelWindowLabel)) {
    log_error(kTarget, "[ASK PEXALO PANEL] Window not found during init");
    return;
  }
  if (auto r = shell.make_utility_panel(kAskPanelWindowLabel); !r) {
    log_error(kTarget, "[ASK PEXALO PANEL] Failed to convert to panel: {}", r.error());
    return;
  }
  log_info(kTarget, "[ASK PEXALO PANEL] GTK utility panel initialized successfully");
}

// Places the panel on its own monitor; answers that monitor (its scale sizes the window).
std::expected<MonitorInfo, std::string> position_at_right_edge(Shell& shell, bool expanded) {
  auto monitor = resolve_monitor(shell, kAskPanelWindowLabel);
  if (!monitor) return monitor;
  log_info(kTarget, "[ASK PEXALO PANEL] Positioning at right edge, expanded={}", expanded);
  if (auto r = position_at_monitor_right_edge(shell, kAskPanelWindowLabel, *monitor, expanded); !r) {
    return std::unexpected(r.error());
  }
  return monitor;
}

// The window is sized in physical pixels while ask_panel_size answers logical ones. The 400 x 600
// chat at a scale of 1.5 becomes 600 x 900.
Size physical_size(bool expanded, double scale) {
  const Size logical = ask_panel_size(expanded);
  return Size{logical.width * scale, logical.height * scale};
}

}  // namespace

AskPanelResult AskPexaloPanelService::init_panel(App& app) {
  Shell* shell = app.shell;
  {
    std::lock_guard lock(init_mutex_);
    if (init_done_) return {};
    log_info(kTarget, "[ASK PEXALO PANEL] Initializing GTK utility panel...");
    if (!shell->on_main_thread()) {
      // The task holds the Shell pointer, not the App, so the Shell must outlive the main thread's
      // queue. The result covers only the posting; the conversion's own outcome goes to the log.
      if (auto r = shell->try_post_to_main([shell] { convert_panel(*shell); }); !r) {
        log_error(kTarget, "[ASK PEXALO PANEL] Failed to dispatch init to main thread: {}", r.error());
        return std::unexpected("Failed to dispatch init: " + r.error());
      }
      init_done_ = true;
      return {};
    }
    // Set before converting, and the lock ends with this block. The mutex is not recursive, so if
    // the conversion led back into init_panel on this thread, a held lock would deadlock; this way
    // the nested call sees the flag and returns.
    init_done_ = true;
  }
  // On the main thread the conversion runs now, before the caller's next window operation.
  convert_panel(*shell);
  return {};
}

AskPanelResult AskPexaloPanelService::show_panel(App& app) {
  Shell& shell = *app.shell;
  log_info(kTarget, "[ASK PEXALO PANEL] Showing panel");
  // Must come before the window calls below: a posted conversion is then queued ahead of them. A
  // refused post ends the show with nothing placed.
  if (auto r = init_panel(app); !r) return r;
  if (!shell.has_window(kAskPanelWindowLabel)) return window_not_found();
  std::expected<MonitorInfo, std::string> monitor;
  // The panel follows the main window's monitor when there is one, so it appears where the user is
  // working. Otherwise the panel's own monitor decides.
  if (shell.has_window(kMainLabel)) {
    monitor = resolve_monitor(shell, kMainLabel);
    if (!monitor) return std::unexpected(monitor.error());
    log_info(kTarget, "[ASK PEXALO PANEL] Positioning on source monitor, expanded={}", false);
    if (auto r = position_at_monitor_right_edge(shell, kAskPanelWindowLabel, *monitor, false); !r) return r;
  } else {
    monitor = position_at_right_edge(shell, false);
    if (!monitor) return std::unexpected(monitor.error());
  }
  // The scale comes from the monitor the panel was just placed on. The 56 x 56 bubble at a scale
  // of 2 becomes 112 x 112.
  if (auto r = shell.set_window_size(kAskPanelWindowLabel, physical_size(false, monitor->scale_factor)); !r) {
    return std::unexpected("Failed to set panel size: " + r.error());
  }
  // Each show starts collapsed, even if the panel was expanded when it was hidden. The flag is
  // cleared before the show call because the window already has the bubble's size, whether or not
  // showing succeeds.
  expanded_.store(false);
  if (auto r = shell.show_window(kAskPanelWindowLabel); !r) return std::unexpected("Failed to show panel: " + r.error());
  (void)shell.emit_all(kShowAskPanelEvent, json(nullptr));
  log_info(kTarget, "[ASK PEXALO PANEL] Panel shown (collapsed)");
  return {};
}

AskPanelResult AskPexaloPanelService::hide_panel(App& app) {
  Shell& shell = *app.shell;
  log_info(kTarget, "[ASK PEXALO PANEL] Hiding panel");
  // Hiding leaves expanded_ as it is, so is_panel_expanded() can still answer true for a hidden
  // panel.
  if (!shell.has_window(kAskPanelWindowLabel)) return window_not_found();
  if (auto r = shell.hide_window(kAskPanelWindowLabel); !r) return std::unexpected("Failed to hide panel: " + r.error());
  return {};
}

AskPanelResult AskPexaloPanelService::toggle_panel(App& app) {
  auto visible = is_panel_visible(app);
  // A failed visibility check stops here, since either choice would be a guess. A missing window
  // is no failure: it counts as hidden, so show_panel runs and answers the not-found error.
  if (!visible) return std::unexpected(visible.error());
  return *visible ? hide_panel(app) : show_panel(app);
}

std::expected<bool, std::string> AskPexaloPanelService::is_panel_visible(App& app) {
  Shell& shell = *app.shell;
  if (!shell.has_window(kAskPanelWindowLabel)) return false;
  auto visible = shell.is_window_visible(kAskPanelWindowLabel);
  if (!visible) return std::unexpected("Failed to check visibility: " + visible.error());
  return *visible;
}

AskPanelResult AskPexaloPanelService::set_panel_expanded(App& app, bool expanded) {
  Shell& shell = *app.shell;
  log_info(kTarget, "[ASK PEXALO PANEL] Setting expanded: {}", expanded);
  if (!shell.has_window(kAskPanelWindowLabel)) return window_not_found();
  // Placement comes first because it yields the monitor whose scale the resize needs. If either
  // step fails, expanded_ keeps its old value and no event goes out.
  auto monitor = position_at_right_edge(shell, expanded);
  if (!monitor) return std::unexpected(monitor.error());
  if (auto r = shell.set_window_size(kAskPanelWindowLabel, physical_size(expanded, monitor->scale_factor)); !r) {
    return std::unexpected("Failed to resize panel: " + r.error());
  }
  expanded_.store(expanded);
  (void)shell.emit_all(kSetAskPanelExpandedEvent, json(expanded));
  return {};
}

AskPanelResult AskPexaloPanelService::position_panel_right_edge(App& app, bool expanded) {
  Shell& shell = *app.shell;
  if (!shell.has_window(kAskPanelWindowLabel)) return window_not_found();
  // Leaves expanded_ alone and emits nothing, so the caller must pass the geometry the window
  // really has.
  if (auto r = position_at_right_edge(shell, expanded); !r) return std::unexpected(r.error());
  return {};
}

AskPanelResult AskPexaloPanelService::panel_react_ready() {
  log_info(kTarget, "[ASK PEXALO PANEL] React component signalled ready");
  return {};
}

std::shared_ptr<AskPexaloPanelService> ask_panel_service() {
  std::lock_guard lock(g_service_mutex);
  if (!g_service) g_service = std::make_shared<AskPexaloPanelService>();
  return g_service;
}

void replace_ask_panel_service(std::shared_ptr<AskPexaloPanelService> service) {
  std::lock_guard lock(g_service_mutex);
  g_service = std::move(service);
}

// The tests run left to right, so a missing container or state answers false before it is
// dereferenced.
bool is_ask_panel_allowed(App& app) { return app.container && app.container->state && app.container->state->ask_panel_allowed(); }

AskPanelResult show_ask_pexalo_panel(App& app) {
  if (!is_ask_panel_allowed(app)) {
    log_info(kTarget, "[PANEL] Features restricted — refusing to show Ask Pexalo panel");
    return {};
  }
  return ask_panel_service()->show_panel(app);
}

AskPanelResult toggle_ask_pexalo_panel(App& app) {
  // The rule covers both directions of the toggle: while it is not met, a visible panel is not
  // hidden here either. close_ask_pexalo_panel still hides it.
  if (!is_ask_panel_allowed(app)) {
    log_info(kTarget, "[PANEL] Features restricted — refusing to toggle Ask Pexalo panel");
    return {};
  }
  return ask_panel_service()->toggle_panel(app);
}

AskPanelResult set_ask_pexalo_panel_expanded(App& app, bool expanded) {
  // Testing expanded first means a collapse never consults the rule, so an open chat can shrink
  // after permission is lost.
  if (expanded && !is_ask_panel_allowed(app)) {
    log_info(kTarget, "[PANEL] Features restricted — refusing to expand Ask Pexalo panel");
    return {};
  }
  return ask_panel_service()->set_panel_expanded(app, expanded);
}

AskPanelResult close_ask_pexalo_panel(App& app) {
  clear_pending_screenshot();
  // Fetched once so that the collapse and the hide reach the same service, even if it is replaced
  // in between.
  auto service = ask_panel_service();
  (void)service->set_panel_expanded(app, false);
  return service->hide_panel(app);
}

}  // namespace pexalo
