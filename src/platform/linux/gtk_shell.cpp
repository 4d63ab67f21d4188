#include "platform/linux/gtk_shell.hpp"

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <nlohmann/json.hpp>

#include "assets/asset_server.hpp"
#include "build_config.hpp"
#include "base/json_util.hpp"
#include "base/log.hpp"
#include "platform/page_events.hpp"

namespace pexalo::linux_platform {

namespace {

constexpr std::string_view kTarget = "pexalo::shell";
constexpr const char* kMessageHandler = "pexalo";
// The pages of hidden windows wait for the first visible page to draw its first text, so that
// page starts alone in the shared web process; these bound the wait from the windows' creation
// and from the visible page's load.
constexpr guint kDeferredLoadDelayMs = 8000;
constexpr guint kDeferredAfterLoadMs = 2000;
// Resolves once the page's root holds text and two frames have been drawn since.
constexpr std::string_view kFirstTextScript = R"(await new Promise((resolve) => {
  const root = document.getElementById('root');
  const hasText = () => !root || root.textContent.trim().length > 0;
  const drawn = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)));
  if (hasText()) { drawn(); return; }
  const observer = new MutationObserver(() => {
    if (hasText()) { observer.disconnect(); drawn(); }
  });
  observer.observe(root, { childList: true, subtree: true, characterData: true });
}); return true;)";

// Runs `task` on the GLib main context (the GTK main thread), always later, never inline.
void post_idle(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* fn = static_cast<std::function<void()>*>(data);
        try {
          (*fn)();
        } catch (const std::exception& e) {
          log_error(kTarget, "main-thread task failed: {}", e.what());
        }
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool ieq_prefix(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// Puts `dir` on the default icon theme's search path unless it is there already. The indicator's
// stand-in icon (shown where no status-notifier host runs) looks for its icon folder in that list
// with a loop that reads past the list's end whenever the folder is missing from it (in
// libayatana-appindicator3 0.5.92 and later: `i < n_elements || path[i] == NULL`); with the folder
// present it stops there, inside the list.
void ensure_icon_search_path(const std::filesystem::path& dir) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool present = false;
  for (gint i = 0; i < count && !present; ++i) present = g_strcmp0(paths[i], dir.c_str()) == 0;
  g_strfreev(paths);
  if (!present) gtk_icon_theme_append_search_path(theme, dir.c_str());
}

std::string without_query(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

// Schemes a user's click may hand to the browser.
bool externally_openable(std::string_view url) {
  return ieq_prefix(url, "http://") || ieq_prefix(url, "https://") || ieq_prefix(url, "mailto:");
}

void default_open_external(const std::string& url) {
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
  GError* error = nullptr;
  // No shell; GLib reaps the child.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    log_error(kTarget, "Failed to open {} in the browser: {}", without_query(url), error ? error->message : "");
    if (error) g_error_free(error);
  }
}

// A window the user cannot resize: equal minimum and maximum sizes. (GTK's own non-resizable
// mode would also ignore the sizes the program sets later.)
void fix_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

MonitorInfo monitor_info(GdkMonitor* monitor) {
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  const double scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  MonitorInfo info;
  info.name = model ? model : "";
  info.position = {geometry.x * scale, geometry.y * scale};
  info.size = {geometry.width * scale, geometry.height * scale};
  info.scale_factor = scale;
  return info;
}

// The state of one page call's reply. The reply object and its context are released on the main
// thread, whichever thread drops the last reference.
struct ReplyState {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> answered{false};

  ReplyState(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~ReplyState() {
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = context;
    // Usually the last reference goes on the main thread, right after the answer: released there at
    // once, with no further turn of the main loop.
    if (g_main_context_is_owner(g_main_context_default())) {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
      return;
    }
    post_idle([r, c] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }

  // Main thread.
  void answer(const std::string& json_text) {
    if (answered.exchange(true)) return;
    JSCValue* value = jsc_value_new_from_json(context, json_text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

// A window without a title of its own that keeps the window manager's title bar carries the product
// name, so that the title bar and the task switcher never read "Unnamed Window".
std::string window_title(const WindowConfig& cfg) {
  return cfg.title.empty() && cfg.decorations ? std::string(build::kProductName) : cfg.title;
}

}  // namespace

bool is_app_origin_url(std::string_view url) {
  if (!ieq_prefix(url, kAppOrigin)) return false;
  if (url.size() == kAppOrigin.size()) return true;
  const char next = url[kAppOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

std::string app_url_for(std::string_view window_url) {
  if (window_url.starts_with('/')) return fmt::format("{}{}", kAppOrigin, window_url);
  return fmt::format("{}/{}", kAppOrigin, window_url);
}

struct GtkShell::Window {
  Impl* impl = nullptr;
  std::string label;
  const WindowConfig* config = nullptr;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  bool minimized = false;
  // Where the window was when it was last hidden: showing it again puts it back there, whatever
  // the window manager's placement would choose for a newly mapped window.
  std::optional<std::pair<int, int>> hidden_at;
  // The primary-button press on the page that is still held (a window move starts from it).
  struct Press {
    guint button = 0;
    int x_root = 0;
    int y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> held_press;
};

struct GtkShell::Impl {
  GtkShellOptions options;
  std::thread::id main_thread = std::this_thread::get_id();
  WebKitWebContext* web_context = nullptr;
  WebKitSettings* web_settings = nullptr;  // shared by every view
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  IpcHandler ipc;
  std::atomic<bool> exit_requested{false};
  std::atomic<int> exit_code{0};
  bool loop_running = false;
  std::atomic<bool> loop_ended{false};  // gtk_main has returned: posted work may never run
  bool keybinder_ready = false;

  // Pages of hidden windows start loading once a visible window's page has drawn its first text
  // (or after a bounded wait, or when one of them is shown), so the page the user sees first does
  // not share the start with three others.
  std::vector<std::string> deferred_loads;
  bool deferred_started = false;
  bool awaiting_first_text = false;
  guint deferred_timer = 0;
  // Cancelled when the shell goes: a pending first-text wait then no longer reaches it.
  GCancellable* cancellable = g_cancellable_new();

  AppIndicator* indicator = nullptr;
  // One menu for the icon's life. Its items are made once per item id (separators by their rank)
  // and never destroyed: a refresh relabels, reorders, shows and hides them, so neither the
  // indicator nor its menu exporter ever meets an item that is gone.
  GtkWidget* tray_menu = nullptr;
  std::map<std::string, GtkWidget*, std::less<>> tray_items;
  GtkWidget* tray_secondary = nullptr;
  std::filesystem::path tray_dir;  // private folder of the icon's image file
  int tray_icon_serial = 0;
  std::function<void(const std::string&)> tray_handler;
  std::function<void()> tray_secondary_handler;
  WindowEventHandler window_handler;
  RunEventHandler run_handler;
  std::function<void()> quit_request_handler;
  std::map<std::string, std::function<void()>, std::less<>> shortcuts;

  // What each window's page follows; forgotten when a page commits its load or the web process
  // ends. Any thread; emit_all reads it again on the main thread, in order with the loads.
  PageListeners page_listeners;

  // Native event listeners; any thread registers and emits.
  std::mutex listeners_mutex;
  std::multimap<std::string, std::function<void(const std::string&)>, std::less<>> listeners;

  const BuildContext& context() const { return *options.context; }

  Window* find(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data);
  static void on_destroy(GtkWidget* widget, gpointer data);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer data);
  static void on_active_changed(GObject* object, GParamSpec* pspec, gpointer data);
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data);
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data);
  static gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer data);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer data);

  // Runs the run-event handler; answers whether it prevented the event.
  bool run_event(const RunEvent& event) {
    if (!run_handler) return false;
    auto handler = run_handler;  // the handler may replace itself
    return handler(event);
  }

  // Creates the window. `recreated`: a window made again after it was destroyed stays hidden and
  // loads its page at once (instead of after the first visible one).
  void create_window(const WindowConfig& config, bool recreated = false);
  ShellResult write_tray_icon(const TrayIcon& icon, std::string* name);
  void eval(Window& w, const std::string& script);
  void start_deferred_loads();
  // Starts the deferred loads once `w`'s page has drawn its first text, or after a bounded wait.
  void start_deferred_loads_after_first_text(Window& w);
  void restart_deferred_timer(guint delay_ms);
};

void GtkShell::Impl::restart_deferred_timer(guint delay_ms) {
  if (deferred_timer != 0) g_source_remove(deferred_timer);
  deferred_timer = g_timeout_add(
      delay_ms,
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        impl->deferred_timer = 0;
        impl->start_deferred_loads();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShell::Impl::start_deferred_loads_after_first_text(Window& w) {
  if (deferred_started || awaiting_first_text) return;
  awaiting_first_text = true;
  restart_deferred_timer(kDeferredAfterLoadMs);
  webkit_web_view_call_async_javascript_function(
      w.view, kFirstTextScript.data(), static_cast<gssize>(kFirstTextScript.size()), nullptr, nullptr, nullptr,
      cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) g_object_unref(value);
        const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) g_error_free(error);
        // Cancelled: the shell is gone. Otherwise (drawn, or the wait failed) the other pages start.
        if (!cancelled) static_cast<Impl*>(data)->start_deferred_loads();
      },
      this);
}

void GtkShell::Impl::start_deferred_loads() {
  if (deferred_started) return;
  deferred_started = true;
  if (deferred_timer != 0) {
    g_source_remove(deferred_timer);
    deferred_timer = 0;
  }
  for (const std::string& label : deferred_loads) {
    Window* w = find(label);
    // A window sent elsewhere in the meantime keeps that page.
    if (w && !webkit_web_view_get_uri(w->view)) webkit_web_view_load_uri(w->view, app_url_for(w->config->url).c_str());
  }
  deferred_loads.clear();
}

void GtkShell::Impl::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<AssetResponse> response;
  if (is_app_origin_url(uri)) {
    response = serve_asset(*impl->context().assets, uri, kAppOrigin, impl->context().security.csp);
  }
  if (!response) {
    log_warn(kTarget, "No page for {}", without_query(uri));
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(response->body.data(), response->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response->body.size()));
  webkit_uri_scheme_response_set_status(answer, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(answer, response->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (response->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", response->content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean GtkShell::Impl::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  const bool own = is_app_origin_url(uri) || uri == "about:blank" || uri == "about:srcdoc";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (own) return TRUE;  // no second window for the application's own pages
  if (webkit_navigation_action_is_user_gesture(action) && externally_openable(uri)) {
    log_info(kTarget, "Opening {} from window {} in the browser", without_query(uri), w->label);
    w->impl->options.open_external(uri);
  } else {
    log_warn(kTarget, "Blocked navigation of window {} to {}", w->label, without_query(uri));
  }
  return TRUE;
}

gboolean GtkShell::Impl::on_script_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  Impl* impl = w->impl;
  auto state = std::make_shared<ReplyState>(reply, jsc_value_get_context(value));
  // The reply is returned on the main thread, whichever thread answers.
  Resolver resolve = [state](const CommandResult& result) {
    std::string text = command_reply_json(result);
    post_idle([state, text = std::move(text)] { state->answer(text); });
  };

  const char* page = webkit_web_view_get_uri(w->view);
  const bool local_page = page && is_app_origin_url(page);

  gchar* text = jsc_value_to_json(value, 0);
  std::optional<nlohmann::json> message;
  if (text) {
    auto parsed = parse_json(text);
    if (parsed) message = std::move(*parsed);
    g_free(text);
  }
  if (!message || !message->is_object() || !message->contains("cmd") || !(*message)["cmd"].is_string()) {
    resolve(std::unexpected(std::string("malformed command message: expected {cmd, args}")));
    return TRUE;
  }
  std::string command = (*message)["cmd"].get<std::string>();
  nlohmann::json args = message->contains("args") ? (*message)["args"] : nlohmann::json::object();
  if (args.is_null()) args = nlohmann::json::object();
  if (!impl->ipc) {
    resolve(std::unexpected(fmt::format("Command {} not found", command)));
    return TRUE;
  }
  impl->ipc(command, std::move(args), w->label, local_page, std::move(resolve));
  return TRUE;
}

void GtkShell::Impl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // A new document: the page that registered listeners is gone, and the new one's scripts, which
  // register their own, run only after this point.
  if (event == WEBKIT_LOAD_COMMITTED) w->impl->page_listeners.forget_window(w->label);
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  log_info(kTarget, "Page loaded in window {}: {}", w->label, without_query(uri ? uri : ""));
  if (w->config->visible) w->impl->start_deferred_loads_after_first_text(*w);
}

gboolean GtkShell::Impl::on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, gchar* uri, GError* error,
                                        gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  if (error && g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  log_warn(kTarget, "Page load failed in window {}: {}: {}", w->label, without_query(uri ? uri : ""),
           error ? error->message : "");
  if (w->config->visible) w->impl->start_deferred_loads();
  return FALSE;
}

void GtkShell::Impl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                               gpointer data) {
  auto* w = static_cast<Window*>(data);
  log_error(kTarget, "The web process of window {} ended ({})", w->label,
            reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
  w->impl->page_listeners.forget_window(w->label);
  // The windows share the process, so each one gets this signal and loads its page again (the
  // page it showed, or its own page when that was not one of the application's), once the signal
  // has returned.
  const char* current = webkit_web_view_get_uri(view);
  std::string uri = current && is_app_origin_url(current) ? std::string(current) : app_url_for(w->config->url);
  g_object_ref(view);
  post_idle([view, uri = std::move(uri)] {
    webkit_web_view_load_uri(view, uri.c_str());
    g_object_unref(view);
  });
}

gboolean GtkShell::Impl::on_window_state(GtkWidget* /*widget*/, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

void GtkShell::Impl::on_destroy(GtkWidget* /*widget*/, gpointer data) {
  auto* w = static_cast<Window*>(data);
  Impl* impl = w->impl;
  log_info(kTarget, "Window {} closed", w->label);
  impl->page_listeners.forget_window(w->label);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), w);
  g_signal_handlers_disconnect_by_data(w->view, w);
  impl->windows.erase(w->label);  // frees `w`
}

gboolean GtkShell::Impl::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->impl->window_handler) return FALSE;
  auto handler = w->impl->window_handler;
  const std::string label = w->label;  // the handler may destroy the window
  return handler(label, WindowEvent{WindowEventKind::CloseRequested, false}) ? TRUE : FALSE;
}

void GtkShell::Impl::on_active_changed(GObject* object, GParamSpec* /*pspec*/, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->impl->window_handler) return;
  auto handler = w->impl->window_handler;
  const std::string label = w->label;
  handler(label, WindowEvent{WindowEventKind::FocusChanged, gtk_window_is_active(GTK_WINDOW(object)) != FALSE});
}

// Both run before the web view's own handlers and let the page see every press and release.
gboolean GtkShell::Impl::on_button_press(GtkWidget* /*widget*/, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    w->held_press = Window::Press{event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time};
  }
  return FALSE;
}

gboolean GtkShell::Impl::on_button_release(GtkWidget* /*widget*/, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event->button == GDK_BUTTON_PRIMARY) w->held_press.reset();
  return FALSE;
}

gboolean GtkShell::Impl::on_key_press(GtkWidget* /*widget*/, GdkEventKey* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const GdkModifierType mods = static_cast<GdkModifierType>(
      event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK));
  const guint key = gdk_keyval_to_lower(event->keyval);
  if (mods == GDK_CONTROL_MASK && key == GDK_KEY_q && w->impl->quit_request_handler) {
    auto handler = w->impl->quit_request_handler;
    handler();
    return TRUE;
  }
  return FALSE;
}

gboolean GtkShell::Impl::on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* menu, GdkEvent* /*event*/,
                                         WebKitHitTestResult* /*hit*/, gpointer /*data*/) {
  // The product's windows offer no navigation (back, forward, stop, reload) and no inspector:
  // only the editing actions stay, so a text field keeps cut, copy and paste.
  const auto kept = [](WebKitContextMenuAction action) {
    switch (action) {
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        return true;
      default:
        return false;
    }
  };
  std::vector<WebKitContextMenuItem*> items;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(l->data));
  }
  // Kept actions, with a separator only between two groups of them.
  bool pending_separator = false;
  int shown = 0;
  for (WebKitContextMenuItem* item : items) {
    if (webkit_context_menu_item_is_separator(item)) {
      pending_separator = shown > 0;
      webkit_context_menu_remove(menu, item);
    } else if (!kept(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    } else if (pending_separator) {
      // Put a separator back just before this item.
      g_object_ref(item);
      webkit_context_menu_remove(menu, item);
      webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
      webkit_context_menu_append(menu, item);
      g_object_unref(item);
      pending_separator = false;
      ++shown;
    } else {
      g_object_ref(item);
      webkit_context_menu_remove(menu, item);
      webkit_context_menu_append(menu, item);
      g_object_unref(item);
      ++shown;
    }
  }
  // Nothing left: no menu at all.
  return shown == 0 ? TRUE : FALSE;
}

void GtkShell::Impl::create_window(const WindowConfig& cfg, bool recreated) {
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->impl = this;
  w->label = cfg.label;
  w->config = &cfg;

  // The page's bridge object, before any page script runs, in the application's own pages only.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string bootstrap =
      fmt::format("window.__PEXALO__={{label:{},transport:\"webkit\"}};", json_for_script(nlohmann::json(cfg.label)));
  const std::string allow_pattern = fmt::format("{}/*", kAppOrigin);
  const gchar* allow[] = {allow_pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::pexalo", G_CALLBACK(on_script_message), w);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);

  // Every window's page runs in one web process: a view made while another exists is related to it.
  // Each keeps its own content manager, so bridge, label and commands stay the window's own.
  WebKitWebView* related = nullptr;
  for (const auto& [other_label, other] : windows) {
    if (other->view) {
      related = other->view;
      break;
    }
  }
  w->view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", web_settings,
                                                   "user-content-manager", content, nullptr)
                                    : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings",
                                                   web_settings, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(w->view, "load-failed", G_CALLBACK(on_load_failed), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), w);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_button_press), w);
  g_signal_connect(w->view, "button-release-event", G_CALLBACK(on_button_release), w);

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->widget = widget;
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, window_title(cfg).c_str());
  gtk_window_set_default_size(window, static_cast<int>(cfg.width), static_cast<int>(cfg.height));
  if (cfg.resizable) {
    if (cfg.min_width || cfg.min_height) {
      GdkGeometry hints{};
      hints.min_width = static_cast<int>(cfg.min_width.value_or(0));
      hints.min_height = static_cast<int>(cfg.min_height.value_or(0));
      gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
  } else {
    fix_size(window, static_cast<int>(cfg.width), static_cast<int>(cfg.height));
  }
  gtk_window_set_decorated(window, cfg.decorations);
  gtk_window_set_keep_above(window, cfg.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, cfg.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, cfg.skip_taskbar);
  if (cfg.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_accept_focus(window, cfg.focusable);
  gtk_window_set_focus_on_map(window, cfg.focus);
  gtk_window_set_deletable(window, cfg.closable);
  if (cfg.label == "notification") {
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  } else if (cfg.always_on_top && cfg.skip_taskbar) {
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  if (cfg.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(w->view));
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), w);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), w);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(widget, "notify::is-active", G_CALLBACK(on_active_changed), w);
  if (cfg.label == "main") g_signal_connect(widget, "key-press-event", G_CALLBACK(on_key_press), w);

  gtk_widget_show(GTK_WIDGET(w->view));
  gtk_widget_realize(widget);
  if (cfg.visible && !recreated) gtk_widget_show(widget);

  windows.emplace(cfg.label, std::move(owned));
  if (cfg.visible || deferred_started || recreated) {
    webkit_web_view_load_uri(w->view, app_url_for(cfg.url).c_str());
  } else {
    deferred_loads.push_back(cfg.label);
  }
}

void GtkShell::Impl::eval(Window& w, const std::string& script) {
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

GtkShell::GtkShell(GtkShellOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  if (!impl_->options.open_external) impl_->options.open_external = default_open_external;

  WebKitWebsiteDataManager* data = nullptr;
  if (impl_->options.ephemeral_web_data) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    const std::string data_dir = impl_->options.web_data_dir.string();
    const std::string cache_dir = impl_->options.web_cache_dir.string();
    data = webkit_website_data_manager_new("base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(),
                                           "base-cache-directory", cache_dir.empty() ? nullptr : cache_dir.c_str(),
                                           nullptr);
  }
  impl_->web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The pages are a few small documents of our own: no browser-sized caches, and drawn without
  // accelerated compositing, whose buffers roughly doubled the web process's memory (measured with
  // scripts/footprint) for pages that animate next to nothing.
  webkit_web_context_set_cache_model(impl_->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  impl_->web_settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(impl_->web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_web_context_register_uri_scheme(impl_->web_context, std::string(kAppScheme).c_str(), Impl::on_scheme_request,
                                         impl_.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());

  const WindowIcon& icon = impl_->context().default_window_icon;
  if (!icon.rgba.empty()) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }
}

GtkShell::~GtkShell() {
  if (impl_->deferred_timer != 0) g_source_remove(impl_->deferred_timer);
  g_cancellable_cancel(impl_->cancellable);
  // Windows first (their destroy handlers remove them), then pending main-thread work.
  std::vector<GtkWidget*> widgets;
  for (auto& [label, w] : impl_->windows) widgets.push_back(w->widget);
  for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  for (auto& [accelerator, handler] : impl_->shortcuts) keybinder_unbind_all(accelerator.c_str());
  if (impl_->indicator) g_object_unref(impl_->indicator);
  if (impl_->tray_menu) {
    gtk_widget_destroy(impl_->tray_menu);
    g_object_unref(impl_->tray_menu);
  }
  if (!impl_->tray_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(impl_->tray_dir, ec);
  }
  if (impl_->web_settings) g_object_unref(impl_->web_settings);
  if (impl_->web_context) g_object_unref(impl_->web_context);
  g_object_unref(impl_->cancellable);
}

void GtkShell::set_ipc_handler(IpcHandler handler) {
  run_on_main([&] { impl_->ipc = std::move(handler); });
}

ShellResult GtkShell::create_windows() {
  return run_on_main([&]() -> ShellResult {
    bool any_visible = false;
    for (const WindowConfig& cfg : impl_->context().windows) {
      if (!cfg.create || impl_->find(cfg.label)) continue;
      impl_->create_window(cfg);
      any_visible = any_visible || cfg.visible;
    }
    if (!any_visible) {
      impl_->start_deferred_loads();
    } else if (!impl_->deferred_started && impl_->deferred_timer == 0) {
      impl_->restart_deferred_timer(kDeferredLoadDelayMs);
    }
    return {};
  });
}

ShellResult GtkShell::create_window(std::string_view label) {
  return run_on_main([&]() -> ShellResult {
    if (impl_->find(label)) return {};
    for (const WindowConfig& cfg : impl_->context().windows) {
      if (cfg.label != label) continue;
      impl_->create_window(cfg, /*recreated=*/true);
      return {};
    }
    return std::unexpected(fmt::format("The window table has no window {}", label));
  });
}

int GtkShell::run() {
  if (!impl_->exit_requested) {
    impl_->loop_running = true;
    post_to_main([this] { impl_->run_event(RunEvent{RunEventKind::Ready, std::nullopt}); });
    gtk_main();
    impl_->loop_running = false;
    impl_->loop_ended = true;
  }
  impl_->run_event(RunEvent{RunEventKind::Exit, std::nullopt});
  return impl_->exit_code;
}

GtkMenu* GtkShell::tray_gtk_menu() { return impl_->tray_menu ? GTK_MENU(impl_->tray_menu) : nullptr; }

WebKitWebView* GtkShell::web_view(std::string_view label) {
  Window* w = impl_->find(label);
  return w ? w->view : nullptr;
}

GtkWindow* GtkShell::gtk_window(std::string_view label) {
  Window* w = impl_->find(label);
  return w ? GTK_WINDOW(w->widget) : nullptr;
}

namespace {
std::string not_found(std::string_view label) { return fmt::format("window not found: {}", label); }
}  // namespace

bool GtkShell::has_window(std::string_view label) {
  return run_on_main([&] { return impl_->find(label) != nullptr; });
}

ShellResult GtkShell::show_window(std::string_view label) {
  return run_on_main([&]() -> ShellResult {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    if (!gtk_widget_get_visible(w->widget) && w->hidden_at) {
      gtk_window_move(GTK_WINDOW(w->widget), w->hidden_at->first, w->hidden_at->second);
    }
    // A window shown before its deferred page started loads it now.
    if (std::ranges::find(impl_->deferred_loads, w->label) != impl_->deferred_loads.end()) {
      impl_->start_deferred_loads();
    }
    gtk_widget_show(w->widget);
    return {};
  });
}

ShellResult GtkShell::hide_window(std::string_view label) {
  return run_on_main([&]() -> ShellResult {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    if (gtk_widget_get_visible(w->widget)) {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(w->widget), &x, &y);
      w->hidden_at = std::pair{x, y};
    }
    gtk_widget_hide(w->widget);
    return {};
  });
}

ShellResult GtkShell::focus_window(std::string_view label) {
  return run_on_main([&]() -> ShellResult {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    gtk_window_present(GTK_WINDOW(w->widget));
    return {};
  });
}

ShellResult GtkShell::unminimize_window(std::string_view label) {
  return run_on_main([&]() -> ShellResult {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    gtk_window_deiconify(GTK_WINDOW(w->widget));
    return {};
  });
}

ShellValue<bool> GtkShell::is_window_visible(std::string_view label) {
  return run_on_main([&]() -> ShellValue<bool> {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    return static_cast<bool>(gtk_widget_get_visible(w->widget));
  });
}

ShellValue<bool> GtkShell::is_window_focused(std::string_view label) {
  return run_on_main([&]() -> ShellValue<bool> {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(w->widget)));
  });
}

ShellValue<bool> GtkShell::is_window_minimized(std::string_view label) {
  return run_on_main([&]() -> ShellValue<bool> {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    return w->minimized;
  });
}

ShellValue<Point> GtkShell::window_position(std::string_view label) {
  return run_on_main([&]() -> ShellValue<Point> {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(w->widget), &x, &y);
    const double scale = gtk_widget_get_scale_factor(w->widget);
    return Point{x * scale, y * scale};
  });
}

ShellResult GtkShell::set_window_position(std::string_view label, Point physical) {
  return run_on_main([&]() -> ShellResult {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    const double scale = gtk_widget_get_scale_factor(w->widget);
    gtk_window_move(GTK_WINDOW(w->widget), static_cast<int>(physical.x / scale), static_cast<int>(physical.y / scale));
    return {};
  });
}

ShellValue<Size> GtkShell::window_size(std::string_view label) {
  return run_on_main([&]() -> ShellValue<Size> {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(w->widget), &width, &height);
    const double scale = gtk_widget_get_scale_factor(w->widget);
    return Size{width * scale, height * scale};
  });
}

ShellResult GtkShell::set_window_size(std::string_view label, Size physical) {
  return run_on_main([&]() -> ShellResult {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    const double scale = gtk_widget_get_scale_factor(w->widget);
    const int width = std::max(1, static_cast<int>(physical.width / scale));
    const int height = std::max(1, static_cast<int>(physical.height / scale));
    if (!w->config->resizable) fix_size(GTK_WINDOW(w->widget), width, height);
    gtk_window_resize(GTK_WINDOW(w->widget), width, height);
    return {};
  });
}

ShellValue<double> GtkShell::window_scale_factor(std::string_view label) {
  return run_on_main([&]() -> ShellValue<double> {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    return static_cast<double>(gtk_widget_get_scale_factor(w->widget));
  });
}

ShellValue<std::optional<MonitorInfo>> GtkShell::current_monitor(std::string_view label) {
  return run_on_main([&]() -> ShellValue<std::optional<MonitorInfo>> {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    GdkWindow* gdk = gtk_widget_get_window(w->widget);
    if (!gdk) return std::optional<MonitorInfo>{};
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(w->widget), gdk);
    if (!monitor) return std::optional<MonitorInfo>{};
    return std::optional<MonitorInfo>{monitor_info(monitor)};
  });
}

ShellValue<std::optional<MonitorInfo>> GtkShell::primary_monitor() {
  return run_on_main([&]() -> ShellValue<std::optional<MonitorInfo>> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string("no display"));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::optional<MonitorInfo>{};
    return std::optional<MonitorInfo>{monitor_info(monitor)};
  });
}

ShellValue<std::vector<MonitorInfo>> GtkShell::available_monitors() {
  return run_on_main([&]() -> ShellValue<std::vector<MonitorInfo>> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string("no display"));
    std::vector<MonitorInfo> out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) out.push_back(monitor_info(gdk_display_get_monitor(display, i)));
    return out;
  });
}

ShellResult GtkShell::make_floating_panel(std::string_view label) {
  return run_on_main([&]() -> ShellResult {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    GtkWindow* window = GTK_WINDOW(w->widget);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    return {};
  });
}

ShellResult GtkShell::make_utility_panel(std::string_view label) {
  return run_on_main([&]() -> ShellResult {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    GtkWindow* window = GTK_WINDOW(w->widget);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    // Input is accepted (a click focuses it), but mapping it asks for no focus (user time 0).
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_focus_on_map(window, FALSE);
    return {};
  });
}

ShellResult GtkShell::start_window_drag(std::string_view label) {
  return run_on_main([&]() -> ShellResult {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    if (!w->held_press) return {};
    const Window::Press press = *w->held_press;
    w->held_press.reset();
    gtk_window_begin_move_drag(GTK_WINDOW(w->widget), static_cast<gint>(press.button), press.x_root, press.y_root, press.time);
    return {};
  });
}

ShellValue<Point> GtkShell::pointer_position() {
  return run_on_main([&]() -> ShellValue<Point> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string("no display"));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::unexpected(std::string("no pointer device"));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const double scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1.0;
    return Point{x * scale, y * scale};
  });
}

ShellResult GtkShell::eval_script(std::string_view label, std::string_view script) {
  return run_on_main([&]() -> ShellResult {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    impl_->eval(*w, std::string(script));
    return {};
  });
}

ShellResult GtkShell::reload(std::string_view label) {
  return run_on_main([&]() -> ShellResult {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    webkit_web_view_reload(w->view);
    return {};
  });
}

ShellResult GtkShell::navigate(std::string_view label, std::string_view url) {
  const std::string target = url.starts_with('/') ? app_url_for(url) : std::string(url);
  if (!is_app_origin_url(target)) {
    return std::unexpected(fmt::format("refusing to navigate window {} away from the application's pages", label));
  }
  return run_on_main([&]() -> ShellResult {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    webkit_web_view_load_uri(w->view, target.c_str());
    return {};
  });
}

ShellValue<std::string> GtkShell::current_url(std::string_view label) {
  return run_on_main([&]() -> ShellValue<std::string> {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    const char* uri = webkit_web_view_get_uri(w->view);
    return std::string(uri ? uri : "");
  });
}

ShellResult GtkShell::emit_all(std::string_view event, const nlohmann::json& payload) {
  // Only pages that follow the event run its script. Who follows it is decided on the main thread,
  // in order with the page loads and the registrations that arrive there.
  std::string script = page_event_script(event, payload);
  post_to_main([this, name = std::string(event), script = std::move(script)] {
    for (auto& [label, w] : impl_->windows) {
      if (impl_->page_listeners.listens(label, name)) impl_->eval(*w, script);
    }
  });
  std::vector<std::function<void(const std::string&)>> listeners;
  {
    std::lock_guard lock(impl_->listeners_mutex);
    auto [first, last] = impl_->listeners.equal_range(event);
    for (auto it = first; it != last; ++it) listeners.push_back(it->second);
  }
  if (!listeners.empty()) {
    const std::string text = payload.dump();
    for (auto& listener : listeners) listener(text);
  }
  return {};
}

void GtkShell::add_page_listener(std::string_view label, std::string_view event, uint64_t id) {
  impl_->page_listeners.add(label, event, id);
}

void GtkShell::remove_page_listener(std::string_view label, std::string_view event, uint64_t id) {
  impl_->page_listeners.remove(label, event, id);
}

void GtkShell::listen(std::string_view event, std::function<void(const std::string&)> listener) {
  std::lock_guard lock(impl_->listeners_mutex);
  impl_->listeners.emplace(std::string(event), std::move(listener));
}

ShellResult GtkShell::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  std::string script = page_event_script(event, payload);
  return run_on_main([&]() -> ShellResult {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(not_found(label));
    impl_->eval(*w, script);
    return {};
  });
}

bool GtkShell::on_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

void GtkShell::post_to_main(std::function<void()> task) { post_idle(std::move(task)); }

ShellResult GtkShell::try_post_to_main(std::function<void()> task) {
  if (impl_->loop_ended) return std::unexpected(std::string("the main loop has ended"));
  post_idle(std::move(task));
  return {};
}

ShellValue<bool> GtkShell::confirm_dialog(const DialogRequest& request) {
  // A warning with the confirm button first and the cancel button second (the default, so Enter never
  // confirms by accident); the window can be moved and closed, never minimised or maximised.
  auto build = [request]() {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
    g_signal_connect(dialog, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                       GdkWindow* gdk = gtk_widget_get_window(widget);
                       gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
                       gdk_window_set_decorations(gdk, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE));
                     }),
                     nullptr);
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return dialog;
  };
  if (on_main_thread()) {
    GtkWidget* dialog = build();
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_OK;
  }
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  post_to_main([build, answer] {
    GtkWidget* dialog = build();
    auto* held = new std::shared_ptr<std::promise<bool>>(answer);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK((+[](GtkDialog* d, gint response, gpointer data) {
          auto* p = static_cast<std::shared_ptr<std::promise<bool>>*>(data);
          (*p)->set_value(response == GTK_RESPONSE_OK);
          gtk_widget_destroy(GTK_WIDGET(d));
        })),
        held, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::promise<bool>>*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_widget_show_all(dialog);
  });
  return future.get();
}

ShellResult GtkShell::Impl::write_tray_icon(const TrayIcon& icon, std::string* name) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != static_cast<size_t>(icon.width) * icon.height * 4) {
    return std::unexpected(fmt::format("the image is not {}x{} RGBA", icon.width, icon.height));
  }
  // The image lives in a folder of our own (mode 0700, a fresh unpredictable name), and the file
  // is created new there without following links: nothing another user placed in a shared folder
  // can redirect the write.
  if (tray_dir.empty()) {
    const std::filesystem::path base =
        options.runtime_dir.empty() ? std::filesystem::temp_directory_path() : options.runtime_dir;
    std::string pattern = (base / "pexalo-tray-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return std::unexpected(fmt::format("{}: {}", pattern, std::strerror(errno)));
    tray_dir = pattern;
  }
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  gchar* png = nullptr;
  gsize png_size = 0;
  GError* error = nullptr;
  const bool encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!encoded) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  // A new name for every image: the indicator caches images by name.
  *name = fmt::format("pexalo-tray-{}", ++tray_icon_serial);
  const std::filesystem::path file = tray_dir / (*name + ".png");
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  std::string failure;
  if (fd < 0) {
    failure = fmt::format("{}: {}", file.string(), std::strerror(errno));
  } else {
    size_t written = 0;
    while (written < png_size) {
      const ssize_t n = ::write(fd, png + written, png_size - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = fmt::format("{}: {}", file.string(), std::strerror(errno));
        break;
      }
      written += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && failure.empty()) failure = fmt::format("{}: {}", file.string(), std::strerror(errno));
  }
  g_free(png);
  if (!failure.empty()) {
    ::unlink(file.c_str());
    return std::unexpected(failure);
  }
  // Only the newest image is needed.
  if (tray_icon_serial > 1) {
    std::error_code ec;
    std::filesystem::remove(tray_dir / fmt::format("pexalo-tray-{}.png", tray_icon_serial - 1), ec);
  }
  return {};
}

ShellResult GtkShell::set_tray_icon(const TrayIcon& icon) {
  return run_on_main([&]() -> ShellResult {
    std::string name;
    if (auto r = impl_->write_tray_icon(icon, &name); !r) return r;
    if (!impl_->indicator) {
      ensure_icon_search_path(impl_->tray_dir);
      impl_->indicator = app_indicator_new_with_path("pexalo", name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                     impl_->tray_dir.c_str());
      // The indicator shows only once it has a menu: start with an empty one.
      impl_->tray_menu = gtk_menu_new();
      g_object_ref_sink(impl_->tray_menu);
      app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->tray_menu));
      app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
    } else {
      app_indicator_set_icon_full(impl_->indicator, name.c_str(), "");
    }
    return {};
  });
}

namespace {

using ChooserAnswer = std::shared_ptr<std::promise<std::vector<std::string>>>;

GtkWidget* build_file_chooser(GtkFileChooserAction action, const FileDialogRequest& request, GtkWindow* parent) {
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title.empty() ? nullptr : request.title.c_str(), parent, action,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!save) gtk_file_chooser_set_select_multiple(chooser, request.multiple ? TRUE : FALSE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const FileFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) {
      // Extensions match in any case: "pdf" also admits "REPORT.PDF".
      std::string pattern = "*.";
      for (char c : ext) {
        const char lower = static_cast<char>(g_ascii_tolower(c));
        const char upper = static_cast<char>(g_ascii_toupper(c));
        if (lower == upper) {
          pattern += c;
        } else {
          pattern += '[';
          pattern += lower;
          pattern += upper;
          pattern += ']';
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!request.default_path.empty()) {
    const std::filesystem::path suggested(request.default_path);
    if (save) {
      if (suggested.has_parent_path() && suggested.is_absolute()) {
        gtk_file_chooser_set_current_folder(chooser, suggested.parent_path().c_str());
      }
      gtk_file_chooser_set_current_name(chooser, suggested.filename().c_str());
    } else if (suggested.is_absolute()) {
      gtk_file_chooser_set_current_folder(chooser, suggested.c_str());
    }
  }
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  return dialog;
}

std::vector<std::string> chosen_files(GtkWidget* dialog, int response) {
  std::vector<std::string> paths;
  if (response != GTK_RESPONSE_ACCEPT) return paths;
  GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  for (GSList* item = files; item; item = item->next) {
    paths.emplace_back(static_cast<char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(files);
  return paths;
}

}  // namespace

// Shows a file chooser on the main thread and waits for the user's answer.
static std::vector<std::string> run_file_chooser(GtkShell& shell, GtkFileChooserAction action,
                                                 const FileDialogRequest& request) {
  if (shell.on_main_thread()) {
    GtkWidget* dialog = build_file_chooser(action, request, shell.gtk_window(request.window));
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    auto paths = chosen_files(dialog, response);
    gtk_widget_destroy(dialog);
    return paths;
  }
  auto answer = std::make_shared<std::promise<std::vector<std::string>>>();
  auto future = answer->get_future();
  shell.post_to_main([&shell, action, request, answer] {
    GtkWidget* dialog = build_file_chooser(action, request, shell.gtk_window(request.window));
    auto* held = new ChooserAnswer(answer);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK((+[](GtkDialog* d, gint response, gpointer data) {
          auto* p = static_cast<ChooserAnswer*>(data);
          (*p)->set_value(chosen_files(GTK_WIDGET(d), response));
          gtk_widget_destroy(GTK_WIDGET(d));
        })),
        held, [](gpointer data, GClosure*) { delete static_cast<ChooserAnswer*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_widget_show_all(dialog);
  });
  return future.get();
}

ShellValue<std::vector<std::string>> GtkShell::open_file_dialog(const FileDialogRequest& request) {
  return run_file_chooser(*this, GTK_FILE_CHOOSER_ACTION_OPEN, request);
}

ShellValue<std::optional<std::string>> GtkShell::save_file_dialog(const FileDialogRequest& request) {
  auto paths = run_file_chooser(*this, GTK_FILE_CHOOSER_ACTION_SAVE, request);
  if (paths.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(paths.front());
}

ShellResult GtkShell::set_tray_menu(const TrayMenu& menu) {
  return run_on_main([&]() -> ShellResult {
    if (!impl_->indicator) return std::unexpected(std::string("the tray has no icon yet"));
    GtkWidget* gtk_menu = impl_->tray_menu;
    std::set<GtkWidget*> used;
    GtkWidget* secondary = nullptr;
    int separators = 0;
    int position = 0;
    for (const TrayMenuItem& item : menu.items) {
      const std::string key = item.separator ? fmt::format("separator {}", separators++) : "item " + item.id;
      GtkWidget*& entry = impl_->tray_items[key];
      if (!entry) {
        if (item.separator) {
          entry = gtk_separator_menu_item_new();
          // The middle click activates the first separator, which no pointer can choose in the
          // open menu; its activation runs the secondary handler, so the menu stays as given.
          if (key == "separator 0") {
            g_signal_connect(entry, "activate", G_CALLBACK((+[](GtkMenuItem*, gpointer data) {
                               auto* impl = static_cast<Impl*>(data);
                               if (impl->tray_secondary_handler) {
                                 auto handler = impl->tray_secondary_handler;
                                 handler();
                               }
                             })),
                             impl_.get());
          }
        } else {
          entry = gtk_menu_item_new_with_label(item.label.c_str());
          auto* id = new std::pair<Impl*, std::string>(impl_.get(), item.id);
          g_signal_connect_data(
              entry, "activate", G_CALLBACK((+[](GtkMenuItem*, gpointer data) {
                auto* p = static_cast<std::pair<Impl*, std::string>*>(data);
                if (p->first->tray_handler) p->first->tray_handler(p->second);
              })),
              id, [](gpointer data, GClosure*) { delete static_cast<std::pair<Impl*, std::string>*>(data); },
              static_cast<GConnectFlags>(0));
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), entry);
      }
      if (!item.separator) {
        gtk_menu_item_set_label(GTK_MENU_ITEM(entry), item.label.c_str());
        gtk_widget_set_sensitive(entry, item.enabled);
      } else if (!secondary) {
        secondary = entry;
      }
      gtk_menu_reorder_child(GTK_MENU(gtk_menu), entry, position++);
      gtk_widget_show(entry);
      used.insert(entry);
    }
    for (auto& [key, entry] : impl_->tray_items) {
      if (!used.contains(entry)) gtk_widget_hide(entry);
    }
    if (secondary != impl_->tray_secondary) {
      app_indicator_set_secondary_activate_target(impl_->indicator, secondary);
      impl_->tray_secondary = secondary;
    }
    if (!menu.tooltip.empty()) app_indicator_set_title(impl_->indicator, menu.tooltip.c_str());
    return {};
  });
}

ShellResult GtkShell::set_tray_handler(std::function<void(const std::string& action_id)> handler) {
  return run_on_main([&]() -> ShellResult {
    impl_->tray_handler = std::move(handler);
    return {};
  });
}

bool GtkShell::supports_global_shortcuts() {
  return run_on_main([] {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display);
  });
}

ShellResult GtkShell::register_shortcut(std::string_view accelerator, std::function<void()> handler) {
  return run_on_main([&]() -> ShellResult {
    if (!supports_global_shortcuts()) return std::unexpected(std::string("global shortcuts need an X11 display"));
    if (!impl_->keybinder_ready) {
      {
#if defined(__SANITIZE_ADDRESS__)
        // keybinder_init opens an X display of its own to ask for the XKB extension and never
        // closes it (libkeybinder-3.0 0.3.2): that display is no leak of ours, and the fast
        // unwinder cannot follow its allocation out of libX11 to name the library that made it.
        __lsan::ScopedDisabler keybinders_own_display;
#endif
        keybinder_init();
      }
      keybinder_set_use_cooked_accelerators(FALSE);
      impl_->keybinder_ready = true;
    }
    const std::string accel(accelerator);
    if (impl_->shortcuts.contains(accel)) keybinder_unbind_all(accel.c_str());
    impl_->shortcuts[accel] = std::move(handler);
    const bool bound = keybinder_bind(
        accel.c_str(),
        +[](const char* keystring, void* data) {
          auto* impl = static_cast<Impl*>(data);
          auto it = impl->shortcuts.find(std::string_view(keystring));
          if (it != impl->shortcuts.end() && it->second) it->second();
        },
        impl_.get());
    if (!bound) {
      impl_->shortcuts.erase(accel);
      return std::unexpected(fmt::format("Failed to register shortcut {}", accel));
    }
    return {};
  });
}

ShellResult GtkShell::unregister_shortcut(std::string_view accelerator) {
  return run_on_main([&]() -> ShellResult {
    auto it = impl_->shortcuts.find(accelerator);
    if (it == impl_->shortcuts.end()) return std::unexpected(fmt::format("Shortcut {} is not registered", accelerator));
    keybinder_unbind_all(it->first.c_str());
    impl_->shortcuts.erase(it);
    return {};
  });
}

void GtkShell::exit(int code) {
  impl_->exit_code = code;
  impl_->exit_requested = true;
  post_to_main([this] {
    if (impl_->loop_running) gtk_main_quit();
  });
}

void GtkShell::set_window_event_handler(WindowEventHandler handler) {
  run_on_main([&] { impl_->window_handler = std::move(handler); });
}

void GtkShell::set_run_event_handler(RunEventHandler handler) {
  run_on_main([&] { impl_->run_handler = std::move(handler); });
}

void GtkShell::request_exit(std::optional<int> code) {
  post_to_main([this, code] {
    if (impl_->run_event(RunEvent{RunEventKind::ExitRequested, code})) return;
    exit(code.value_or(0));
  });
}

ShellResult GtkShell::set_activation_policy(ActivationPolicy policy) {
  return run_on_main([&]() -> ShellResult {
    // Without a dock, the policy decides whether the main window is listed in the taskbar and
    // the window switcher.
    Window* w = impl_->find("main");
    if (!w) return {};
    const gboolean skip = policy == ActivationPolicy::Accessory ? TRUE : FALSE;
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w->widget), skip);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(w->widget), skip);
    return {};
  });
}

void GtkShell::set_quit_request_handler(std::function<void()> handler) {
  run_on_main([&] { impl_->quit_request_handler = std::move(handler); });
}

void GtkShell::set_tray_secondary_handler(std::function<void()> handler) {
  run_on_main([&] { impl_->tray_secondary_handler = std::move(handler); });
}

}  // namespace pexalo::linux_platform
