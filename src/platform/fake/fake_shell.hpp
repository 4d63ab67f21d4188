#pragma once
// Scripted shell for tests and the test host: records every call, keeps simple window state, and
// fails any operation it is told to fail. post_to_main runs tasks on a dedicated "main" thread.
// current_monitor answers the monitor that holds the window's position (the first monitor when
// none does).

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "platform/page_events.hpp"
#include "platform/shell.hpp"

namespace pexalo {

struct FakeWindow {
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  Point position;
  Size size{800, 600};
  double scale_factor = 1.0;
  std::string url;
  bool floating_panel = false;  // make_floating_panel ran on it
  bool utility_panel = false;   // make_utility_panel ran on it
  // current_monitor answers none for this window (it lies outside every monitor).
  bool off_monitor = false;
};

struct EmittedEvent {
  std::optional<std::string> target;  // nullopt: every window
  std::string name;
  nlohmann::json payload;
};

class FakeShell : public Shell {
 public:
  FakeShell();
  ~FakeShell() override;

  // Scripting.
  void add_window(std::string label, FakeWindow window = {});
  void remove_window(std::string_view label);
  // The next calls of `operation` (e.g. "show_window", "eval_script") fail with `error`;
  // `times` < 0 means always.
  void fail(std::string operation, std::string error, int times = -1);
  void clear_failures();
  void set_monitors(std::vector<MonitorInfo> monitors);
  void set_dialog_answer(bool confirm);
  // What the next file dialogs answer, oldest first; with none queued a dialog is cancelled. An
  // answer holding an error makes that dialog fail.
  struct FileDialogAnswer {
    std::vector<std::string> paths;  // open: the chosen files; save: the first is the path
    std::optional<std::string> error;
  };
  void queue_file_dialog_answer(FileDialogAnswer answer);
  void clear_file_dialog_answers();
  // The file dialogs shown so far, in order, with "open" or "save".
  std::vector<std::pair<std::string, FileDialogRequest>> file_dialogs() const;
  // What pointer_position answers (physical pixels).
  void set_pointer(Point physical);
  // Observers of emitted events (in addition to the record), e.g. for the test host's stream.
  void on_emit(std::function<void(const EmittedEvent&)> observer);

  // Observation.
  std::vector<std::string> calls() const;  // "show_window main", "emit_all recording-finalized", ...
  void clear_calls();
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view name) const;
  // The events that reached the page in the window, in order: those emitted to it, and those
  // emitted to every window while its page followed them. A window that does not exist gets none.
  std::vector<EmittedEvent> delivered(std::string_view label) const;
  // The window's web process ended: its page follows nothing until a new page registers.
  void end_web_process(std::string_view label);
  std::optional<FakeWindow> window(std::string_view label) const;
  std::optional<TrayMenu> tray_menu() const;
  std::optional<TrayIcon> tray_icon() const;
  std::optional<int> exit_code() const;
  std::vector<std::string> shortcuts() const;
  // Invokes the tray handler / a registered shortcut as the desktop would.
  void click_tray(const std::string& action_id);
  bool press_shortcut(std::string_view accelerator);
  // Waits until every task posted so far has run on the main thread.
  void drain_main();
  // Window and run events as the desktop would deliver them, on the main thread; each waits
  // for the handler. request_close answers whether the window was closed (it is removed then).
  bool request_close(std::string_view label);
  void change_focus(std::string_view label, bool focused);
  // Answers whether the handler prevented the event (only an exit request can be prevented).
  bool fire_run_event(const RunEvent& event);
  void press_quit_shortcut();
  void click_tray_secondary();
  std::optional<ActivationPolicy> activation_policy() const;

  // Shell.
  bool has_window(std::string_view label) override;
  // Adds a hidden window (recorded as "create_window <label>").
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
  ShellResult eval_script(std::string_view label, std::string_view script) override;
  ShellResult reload(std::string_view label) override;
  ShellResult navigate(std::string_view label, std::string_view url) override;
  ShellValue<std::string> current_url(std::string_view label) override;
  ShellResult emit_all(std::string_view event, const nlohmann::json& payload) override;
  ShellResult emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
  void listen(std::string_view event, std::function<void(const std::string&)> listener) override;
  // Registrations are kept whether or not the window exists; reload and navigate, like a new page,
  // forget the window's.
  void add_page_listener(std::string_view label, std::string_view event, uint64_t id) override;
  void remove_page_listener(std::string_view label, std::string_view event, uint64_t id) override;
  bool on_main_thread() const override;
  void post_to_main(std::function<void()> task) override;
  // Recorded as "post_to_main"; fails when scripted so or once the fake's loop has stopped.
  ShellResult try_post_to_main(std::function<void()> task) override;
  ShellValue<bool> confirm_dialog(const DialogRequest& request) override;
  ShellResult set_tray_icon(const TrayIcon& icon) override;
  ShellValue<std::vector<std::string>> open_file_dialog(const FileDialogRequest& request) override;
  ShellValue<std::optional<std::string>> save_file_dialog(const FileDialogRequest& request) override;
  ShellResult set_tray_menu(const TrayMenu& menu) override;
  ShellResult set_tray_handler(std::function<void(const std::string&)> handler) override;
  ShellResult register_shortcut(std::string_view accelerator, std::function<void()> handler) override;
  ShellResult unregister_shortcut(std::string_view accelerator) override;
  void exit(int code) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_run_event_handler(RunEventHandler handler) override;
  void request_exit(std::optional<int> code) override;
  ShellResult set_activation_policy(ActivationPolicy policy) override;
  void set_quit_request_handler(std::function<void()> handler) override;
  void set_tray_secondary_handler(std::function<void()> handler) override;

 private:
  // Records the call; returns the scripted failure for `op`, if any.
  std::optional<std::string> record(std::string op, std::string_view detail);
  ShellValue<FakeWindow*> find(std::string_view label);
  void main_loop();

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, std::pair<std::string, int>, std::less<>> failures_;
  std::map<std::string, FakeWindow, std::less<>> windows_;
  std::vector<EmittedEvent> events_;
  std::map<std::string, std::vector<EmittedEvent>, std::less<>> delivered_;
  PageListeners page_listeners_;
  std::vector<std::function<void(const EmittedEvent&)>> emit_observers_;
  std::vector<MonitorInfo> monitors_;
  Point pointer_;
  std::multimap<std::string, std::function<void(const std::string&)>, std::less<>> listeners_;
  std::optional<TrayMenu> tray_menu_;
  std::optional<TrayIcon> tray_icon_;
  std::function<void(const std::string&)> tray_handler_;
  std::map<std::string, std::function<void()>, std::less<>> shortcuts_;
  std::optional<int> exit_code_;
  WindowEventHandler window_event_handler_;
  RunEventHandler run_event_handler_;
  std::function<void()> quit_request_handler_;
  std::function<void()> tray_secondary_handler_;
  std::optional<ActivationPolicy> activation_policy_;
  bool dialog_answer_ = true;
  std::deque<FileDialogAnswer> file_dialog_answers_;
  std::vector<std::pair<std::string, FileDialogRequest>> file_dialogs_;

  std::mutex main_mutex_;
  std::condition_variable main_cv_;
  std::deque<std::function<void()>> main_queue_;
  bool main_stop_ = false;
  size_t main_posted_ = 0;
  size_t main_done_ = 0;
  std::thread main_thread_;
};

}  // namespace pexalo
