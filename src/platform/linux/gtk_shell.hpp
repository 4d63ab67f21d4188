#pragma once
// The desktop shell on GTK 3 and WebKitGTK: the windows of the build-time window table, each with
// a webview that loads its page from the application's own scheme (served from the embedded
// asset table with the page's content security policy), the IPC bridge (the script-message
// handler with reply), events evaluated into pages, the tray (AppIndicator), global shortcuts
// (keybinder), the confirmation dialog and the file choosers.
//
// Threads: construct, create_windows() and run() on the main thread after gtk_init(); every
// GTK/WebKit object is touched only there. Shell methods may be called from any thread: queries
// wait for the main thread's answer (or run inline when already there), page scripts and events
// are posted. The IPC handler is called on the main thread; its resolver may be called from any
// thread and posts the reply back.
//
// Pages: a webview only shows pages of the application's own origin; a navigation elsewhere is
// stopped, and when the user started it with a click on an http, https or mailto address, that
// address is handed to the external opener (the browser). IPC calls report whether the calling
// page is one of the application's own pages.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/build_context.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/shell.hpp"
#include "platform/window_drag.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkMenu GtkMenu;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace pexalo::linux_platform {

struct GtkShellOptions {
  const BuildContext* context = nullptr;
  // Web data (local storage, cookies, caches) kept in memory only.
  bool ephemeral_web_data = false;
  std::filesystem::path web_data_dir;   // persistent web data when not ephemeral
  std::filesystem::path web_cache_dir;
  // Opens an address outside the application; default: xdg-open, run without a shell.
  std::function<void(const std::string& url)> open_external;
  // Where the tray icon image is written (the icon theme path of the indicator).
  std::filesystem::path runtime_dir;
};

// One page call: command, arguments, calling window, whether the page is one of the
// application's own, and the resolver (answers exactly once, from any thread).
using IpcHandler = std::function<void(const std::string& command, nlohmann::json args, const std::string& window,
                                      bool local_page, Resolver resolve)>;

// True for an address of the application's own origin (scheme and host, any path).
bool is_app_origin_url(std::string_view url);
// The address a window declaration's url loads: "index.html" and "/overlay" become addresses of
// the application's own origin.
std::string app_url_for(std::string_view window_url);

class GtkShell final : public Shell, public WindowDragger {
 public:
  explicit GtkShell(GtkShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  void set_ipc_handler(IpcHandler handler);
  // Creates every window of the table: the visible ones are shown, the others realised and kept
  // hidden; every webview starts loading its page.
  ShellResult create_windows();
  // Runs the main loop until exit(); returns the exit code.
  int run();

  // Platform access for the Linux layer and tests (main thread only).
  WebKitWebView* web_view(std::string_view label);
  GtkWindow* gtk_window(std::string_view label);
  // The tray icon's menu; null before the icon exists.
  GtkMenu* tray_gtk_menu();

  // Shell.
  bool has_window(std::string_view label) override;
  ShellResult create_window(std::string_view label) override;
  ShellResult show_window(std::string_view label) override;
  ShellResult hide_window(std::string_view label) override;
  ShellResult focus_window(std::string_view label) override;
  ShellResult unminimize_window(std::string_view label) override;
  ShellValue<bool> is_window_visible(std::string_view label) override;
  ShellValue<bool> is_window_focused(std::string_view label) override;
  ShellValue<bool> is_window_minimized(std::string_view label) override;
  ShellValue<Point> window_position(std::string_view label) override;
  ShellResult set_window_position(std::string_view label, Point physical) override;
  ShellValue<Size> window_size(std::string_view label) override;
  ShellResult set_window_size(std::string_view label, Size physical) override;
  ShellValue<double> window_scale_factor(std::string_view label) override;
  ShellValue<std::optional<MonitorInfo>> current_monitor(std::string_view label) override;
  ShellValue<std::optional<MonitorInfo>> primary_monitor() override;
  ShellValue<std::vector<MonitorInfo>> available_monitors() override;
  ShellResult make_floating_panel(std::string_view label) override;
  ShellResult make_utility_panel(std::string_view label) override;
  ShellValue<Point> pointer_position() override;
  ShellResult start_window_drag(std::string_view label) override;
  ShellResult eval_script(std::string_view label, std::string_view script) override;
  ShellResult reload(std::string_view label) override;
  ShellResult navigate(std::string_view label, std::string_view url) override;
  ShellValue<std::string> current_url(std::string_view label) override;
  ShellResult emit_all(std::string_view event, const nlohmann::json& payload) override;
  ShellResult emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
  void listen(std::string_view event, std::function<void(const std::string&)> listener) override;
  void add_page_listener(std::string_view label, std::string_view event, uint64_t id) override;
  void remove_page_listener(std::string_view label, std::string_view event, uint64_t id) override;
  bool on_main_thread() const override;
  void post_to_main(std::function<void()> task) override;
  ShellResult try_post_to_main(std::function<void()> task) override;
  ShellValue<bool> confirm_dialog(const DialogRequest& request) override;
  // The image is written as a PNG file in a private folder under the runtime folder (removed with
  // the shell), which the indicator reads.
  ShellResult set_tray_icon(const TrayIcon& icon) override;
  ShellValue<std::vector<std::string>> open_file_dialog(const FileDialogRequest& request) override;
  ShellValue<std::optional<std::string>> save_file_dialog(const FileDialogRequest& request) override;
  ShellResult set_tray_menu(const TrayMenu& menu) override;
  ShellResult set_tray_handler(std::function<void(const std::string& action_id)> handler) override;
  // Only on an X11 display (keybinder grabs keys on the X server).
  bool supports_global_shortcuts() override;
  ShellResult register_shortcut(std::string_view accelerator, std::function<void()> handler) override;
  ShellResult unregister_shortcut(std::string_view accelerator) override;
  void exit(int code) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_run_event_handler(RunEventHandler handler) override;
  void request_exit(std::optional<int> code) override;
  ShellResult set_activation_policy(ActivationPolicy policy) override;
  void set_quit_request_handler(std::function<void()> handler) override;
  void set_tray_secondary_handler(std::function<void()> handler) override;

  struct Window;
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pexalo::linux_platform
