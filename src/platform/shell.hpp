#pragma once
// The desktop shell: windows with webviews, events to pages, the main-thread loop, dialogs, tray
// and global shortcuts. Every window, webview, tray, menu and dialog operation runs on the main
// thread; implementations marshal calls made elsewhere through post_to_main. Failures come back
// as plain error texts.

#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexalo {

using ShellResult = std::expected<void, std::string>;
template <class T>
using ShellValue = std::expected<T, std::string>;

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// A monitor in physical pixels with its scale factor.
struct MonitorInfo {
  std::string name;
  Point position;
  Size size;
  double scale_factor = 1.0;
};

struct TrayMenuItem {
  std::string id;     // action id handed to the tray handler; empty for a separator
  std::string label;  // shown text
  bool enabled = true;
  bool separator = false;
  bool operator==(const TrayMenuItem&) const = default;
};

// The tray icon's image: 8-bit RGBA samples, rows top to bottom, straight alpha.
struct TrayIcon {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
  bool operator==(const TrayIcon&) const = default;
};

struct TrayMenu {
  std::string tooltip;
  std::vector<TrayMenuItem> items;
  bool operator==(const TrayMenu&) const = default;
};

// Events of a window, delivered to the window-event handler on the main thread.
enum class WindowEventKind { CloseRequested, FocusChanged };
struct WindowEvent {
  WindowEventKind kind = WindowEventKind::CloseRequested;
  bool focused = false;  // FocusChanged: true when the window gained the focus
};
// Answers true to prevent a requested close; the answer means nothing for other events.
using WindowEventHandler = std::function<bool(const std::string& label, const WindowEvent& event)>;

// Events of the main loop, delivered to the run-event handler on the main thread.
enum class RunEventKind { ExitRequested, Ready, Resumed, Exit, Reopen };
struct RunEvent {
  RunEventKind kind = RunEventKind::Ready;
  std::optional<int> exit_code;  // ExitRequested: the code asked for; none for a plain request
};
// Answers true to prevent a requested exit; the answer means nothing for other events.
using RunEventHandler = std::function<bool(const RunEvent& event)>;

// Regular: the application is listed in the taskbar and window switcher; Accessory: it is not.
enum class ActivationPolicy { Regular, Accessory };

struct DialogRequest {
  std::string title;
  std::string message;
  std::string ok_label;
  std::string cancel_label;
};

// A file dialog: the window it belongs to, its title, the file-type filters (extensions without
// the dot) and the suggested name or path. `multiple` lets an open dialog pick several files.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const FileFilter&) const = default;
};

struct FileDialogRequest {
  std::string window;  // label of the calling window; the dialog is kept above it
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_path;  // empty: none
  bool multiple = false;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Windows, by label ("main", "overlay", "notification", "ask-pexalo-panel").
  virtual bool has_window(std::string_view label) = 0;
  // Creates the window of the window table with this label, hidden, showing its page; succeeds
  // without a change when it exists. A window hidden and shown again keeps its place.
  virtual ShellResult create_window(std::string_view label) = 0;
  virtual ShellResult show_window(std::string_view label) = 0;
  virtual ShellResult hide_window(std::string_view label) = 0;
  virtual ShellResult focus_window(std::string_view label) = 0;
  virtual ShellResult unminimize_window(std::string_view label) = 0;
  virtual ShellValue<bool> is_window_visible(std::string_view label) = 0;
  virtual ShellValue<bool> is_window_focused(std::string_view label) = 0;
  virtual ShellValue<bool> is_window_minimized(std::string_view label) = 0;
  // Positions and sizes are in physical pixels.
  virtual ShellValue<Point> window_position(std::string_view label) = 0;
  virtual ShellResult set_window_position(std::string_view label, Point physical) = 0;
  virtual ShellValue<Size> window_size(std::string_view label) = 0;
  virtual ShellResult set_window_size(std::string_view label, Size physical) = 0;
  virtual ShellValue<double> window_scale_factor(std::string_view label) = 0;
  // Monitors: the one the window is on, the primary one, and all of them.
  virtual ShellValue<std::optional<MonitorInfo>> current_monitor(std::string_view label) = 0;
  virtual ShellValue<std::optional<MonitorInfo>> primary_monitor() = 0;
  virtual ShellValue<std::vector<MonitorInfo>> available_monitors() = 0;

  // Makes the window a floating panel that never takes the focus: no decorations, above other
  // windows, on every workspace, out of the taskbar and pager, with the notification type hint.
  // Clicks still reach its page.
  virtual ShellResult make_floating_panel(std::string_view label) = 0;
  // Makes the window a floating utility panel: no decorations, above other windows, on every
  // workspace, out of the taskbar and pager, with the utility type hint. It does not take the
  // focus when it appears (the window in front keeps the keyboard) and takes it when the user
  // clicks into it, so that typing reaches its page.
  virtual ShellResult make_utility_panel(std::string_view label) = 0;
  // The pointer's position in physical pixels, in the monitors' desktop coordinates.
  virtual ShellValue<Point> pointer_position() = 0;

  // Webviews.
  virtual ShellResult eval_script(std::string_view label, std::string_view script) = 0;
  virtual ShellResult reload(std::string_view label) = 0;
  virtual ShellResult navigate(std::string_view label, std::string_view url) = 0;
  virtual ShellValue<std::string> current_url(std::string_view label) = 0;

  // Events to pages: every window, or one window. emit_all reaches only the windows whose page
  // follows the event (see add_page_listener); emit_to reaches its window's page whatever it
  // follows. emit_all also calls every native listener of the event, on the emitting thread,
  // before it returns.
  virtual ShellResult emit_all(std::string_view event, const nlohmann::json& payload) = 0;
  virtual ShellResult emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) = 0;

  // What the page in a window follows: its page registers each event with an id and drops the
  // registration by that id. A window forgets its page's registrations when a new page loads in
  // it (a navigation or a reload) or its web process ends; the new page registers again.
  virtual void add_page_listener(std::string_view label, std::string_view event, uint64_t id) = 0;
  virtual void remove_page_listener(std::string_view label, std::string_view event, uint64_t id) = 0;

  // Native listeners: `listener` receives the payload's JSON text of every emit_all of `event`
  // for the life of the shell, inside the emission.
  virtual void listen(std::string_view event, std::function<void(const std::string& payload_text)> listener) = 0;

  // Main loop.
  virtual bool on_main_thread() const = 0;
  virtual void post_to_main(std::function<void()> task) = 0;
  // post_to_main for callers that must know whether the task will run: an error when the loop
  // will never run it (it has ended), and the task is dropped.
  virtual ShellResult try_post_to_main(std::function<void()> task) {
    post_to_main(std::move(task));
    return {};
  }

  // Dialogs: a confirmation with two buttons; true when confirmed. Blocks the caller (not the
  // main loop) until answered.
  virtual ShellValue<bool> confirm_dialog(const DialogRequest& request) = 0;
  // File dialogs; both block the caller (not the main loop) until answered. Open answers the
  // chosen files (none when cancelled); save the chosen path (none when cancelled). Paths are
  // absolute.
  virtual ShellValue<std::vector<std::string>> open_file_dialog(const FileDialogRequest& request) = 0;
  virtual ShellValue<std::optional<std::string>> save_file_dialog(const FileDialogRequest& request) = 0;

  // Tray. The icon is set before the first menu; the image is drawn unscaled.
  virtual ShellResult set_tray_icon(const TrayIcon& icon) = 0;
  virtual ShellResult set_tray_menu(const TrayMenu& menu) = 0;
  virtual ShellResult set_tray_handler(std::function<void(const std::string& action_id)> handler) = 0;

  // Global shortcuts, accelerator text such as "<Super><Shift>J". A desktop that offers no global
  // shortcuts to programs (a Wayland session) answers false below, and registration fails there.
  virtual bool supports_global_shortcuts() { return true; }
  virtual ShellResult register_shortcut(std::string_view accelerator, std::function<void()> handler) = 0;
  virtual ShellResult unregister_shortcut(std::string_view accelerator) = 0;

  // Ends the process's event loop with the exit code.
  virtual void exit(int code) = 0;

  // Window events of every window and run events of the loop; one handler each (a later call
  // replaces the earlier one). Without a handler nothing is prevented.
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;
  virtual void set_run_event_handler(RunEventHandler handler) = 0;
  // An exit request: the run-event handler sees ExitRequested with `code` and may prevent it;
  // an exit that is not prevented ends the loop with the code (0 without one).
  virtual void request_exit(std::optional<int> code) = 0;
  virtual ShellResult set_activation_policy(ActivationPolicy policy) = 0;
  // The user's quit gesture in the main window (Ctrl+Q); runs on the main thread.
  virtual void set_quit_request_handler(std::function<void()> handler) = 0;
  // The tray icon's secondary activation (middle click); runs on the main thread.
  virtual void set_tray_secondary_handler(std::function<void()> handler) = 0;

  // Runs `fn` on the main thread and waits for its result. Runs inline when already there.
  template <class F>
  auto run_on_main(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    if (on_main_thread()) return fn();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    post_to_main([promise, fn = std::move(fn)]() mutable {
      if constexpr (std::is_void_v<R>) {
        fn();
        promise->set_value();
      } else {
        promise->set_value(fn());
      }
    });
    return future.get();
  }
};

}  // namespace pexalo
