/*
 * Stands in for the desktop shell by keeping windows, monitors, tray, shortcuts and dialogs as
 * plain data under mutex_, while a real thread plays the main loop. Most shell operations first
 * pass through record(), which logs the call and may return a scripted error, and only then lock
 * mutex_ and change state. Test-side triggers such as click_tray() copy the registered handler
 * under the lock, post it to the main thread and wait in drain_main(). The task queue has its own
 * lock, main_mutex_, and two counters, main_posted_ and main_done_, that tell a waiter when its
 * tasks have run.
 */
#include "platform/fake/fake_shell.hpp"

#include <fmt/format.h>

#include <atomic>

#include "base/log.hpp"

namespace pexalo {

// Starts with one 1920x1080 monitor at the origin. The thread is started in the body, when the
// members that main_loop() uses have been constructed.
FakeShell::FakeShell() {
  monitors_.push_back(MonitorInfo{"fake-0", {0, 0}, {1920, 1080}, 1.0});
  main_thread_ = std::thread([this] { main_loop(); });
}

FakeShell::~FakeShell() {
  {
    // The flag is set under main_mutex_, so the loop cannot miss it between testing its wait
    // condition and going to sleep.
    std::lock_guard lock(main_mutex_);
    main_stop_ = true;
  }
  main_cv_.notify_all();
  if (main_thread_.joinable()) main_thread_.join();
}

// Runs tasks one at a time in posting order. The lock is released around each task, so a task can
// itself post more work.
void FakeShell::main_loop() {
  std::unique_lock lock(main_mutex_);
  for (;;) {
    main_cv_.wait(lock, [this] { return main_stop_ || !main_queue_.empty(); });
    // Waking with an empty queue means main_stop_ is set. Tasks queued before the stop are
    // therefore still run before the thread ends.
    if (main_queue_.empty()) return;
    auto task = std::move(main_queue_.front());
    main_queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      // A task that throws is logged and still counted as done below; otherwise drain_main() would
      // wait for it until shutdown.
      log_error("pexalo::fake_shell", "main-thread task failed: {}", e.what());
    }
    lock.lock();
    ++main_done_;
    // Waiters in drain_main() share this condition variable with the loop, hence notify_all rather
    // than notify_one.
    main_cv_.notify_all();
  }
}

// An existing window with the same label is replaced whole, state included.
void FakeShell::add_window(std::string label, FakeWindow window) {
  std::lock_guard lock(mutex_);
  windows_[std::move(label)] = window;
}

// Events already delivered to the window stay in delivered_, so a test can still read them after
// the window is gone.
void FakeShell::remove_window(std::string_view label) {
  page_listeners_.forget_window(label);
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

// `operation` is the bare name given to record(), without its detail. A positive `times` is the
// number of calls that fail; zero or less fails every call until clear_failures(). A second fail()
// for the same operation replaces the first.
void FakeShell::fail(std::string operation, std::string error, int times) {
  std::lock_guard lock(mutex_);
  failures_[std::move(operation)] = {std::move(error), times};
}

void FakeShell::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

void FakeShell::set_monitors(std::vector<MonitorInfo> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void FakeShell::set_dialog_answer(bool confirm) {
  std::lock_guard lock(mutex_);
  dialog_answer_ = confirm;
}

void FakeShell::set_pointer(Point physical) {
  std::lock_guard lock(mutex_);
  pointer_ = physical;
}

// Observers add up: each one registered is called for every later emit_all() and emit_to() that is
// not made to fail.
void FakeShell::on_emit(std::function<void(const EmittedEvent&)> observer) {
  std::lock_guard lock(mutex_);
  emit_observers_.push_back(std::move(observer));
}

std::vector<std::string> FakeShell::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeShell::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::vector<EmittedEvent> FakeShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<EmittedEvent> FakeShell::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<EmittedEvent> out;
  for (auto& e : events_) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

std::vector<EmittedEvent> FakeShell::delivered(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = delivered_.find(label);
  return it == delivered_.end() ? std::vector<EmittedEvent>{} : it->second;
}

// The window itself stays; only its page listeners are forgotten, so emit_all() stops delivering
// to it until a listener is added again.
void FakeShell::end_web_process(std::string_view label) { page_listeners_.forget_window(label); }

void FakeShell::add_page_listener(std::string_view label, std::string_view event, uint64_t id) {
  page_listeners_.add(label, event, id);
}

void FakeShell::remove_page_listener(std::string_view label, std::string_view event, uint64_t id) {
  page_listeners_.remove(label, event, id);
}

std::optional<FakeWindow> FakeShell::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<TrayMenu> FakeShell::tray_menu() const {
  std::lock_guard lock(mutex_);
  return tray_menu_;
}

std::optional<int> FakeShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

std::vector<std::string> FakeShell::shortcuts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& [k, v] : shortcuts_) out.push_back(k);
  return out;
}

// The handler is copied so that it runs without mutex_ held and can call back into the shell. With
// no handler set, nothing is posted.
void FakeShell::click_tray(const std::string& action_id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = tray_handler_;
  }
  if (handler) {
    post_to_main([handler, action_id] { handler(action_id); });
    drain_main();
  }
}

// Returns whether the window was closed. A handler that answers true prevents the close, and the
// window then stays; without a handler the close goes through.
bool FakeShell::request_close(std::string_view label) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = window_event_handler_;
  }
  const std::string name(label);
  // Shared with the task because drain_main() can return before the task has run, for example when
  // the loop is stopping; a flag on the stack could then be gone.
  auto prevented = std::make_shared<std::atomic<bool>>(false);
  post_to_main([handler, name, prevented] {
    if (handler) prevented->store(handler(name, WindowEvent{WindowEventKind::CloseRequested, false}));
  });
  drain_main();
  if (prevented->load()) return false;
  remove_window(label);
  return true;
}

void FakeShell::change_focus(std::string_view label, bool focused) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Gaining focus first clears the flag on every window, so two windows do not end up focused
    // together. Losing focus touches only the named window.
    if (focused) {
      for (auto& [k, v] : windows_) v.focused = false;
    }
    if (auto it = windows_.find(label); it != windows_.end()) it->second.focused = focused;
    handler = window_event_handler_;
  }
  const std::string name(label);
  // The stored state is already updated at this point, so a handler that asks is_window_focused()
  // sees the new value.
  post_to_main([handler, name, focused] {
    if (handler) handler(name, WindowEvent{WindowEventKind::FocusChanged, focused});
  });
  drain_main();
}

// Returns the handler's answer, true meaning prevented, and false when there is no handler. Unlike
// request_exit(), it never sets the exit code itself.
bool FakeShell::fire_run_event(const RunEvent& event) {
  RunEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = run_event_handler_;
  }
  auto prevented = std::make_shared<std::atomic<bool>>(false);
  post_to_main([handler, event, prevented] {
    if (handler) prevented->store(handler(event));
  });
  drain_main();
  return prevented->load();
}

void FakeShell::press_quit_shortcut() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    handler = quit_request_handler_;
  }
  // The handler is posted as it is, so it runs on the main thread like the other handlers, without
  // mutex_ held.
  if (handler) post_to_main(handler);
  drain_main();
}

void FakeShell::click_tray_secondary() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    handler = tray_secondary_handler_;
  }
  if (handler) post_to_main(handler);
  drain_main();
}

std::optional<ActivationPolicy> FakeShell::activation_policy() const {
  std::lock_guard lock(mutex_);
  return activation_policy_;
}

// False means the accelerator is not registered, in which case no task is posted. The lookup uses
// the text exactly as it was registered.
bool FakeShell::press_shortcut(std::string_view accelerator) {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = shortcuts_.find(accelerator);
    if (it == shortcuts_.end()) return false;
    handler = it->second;
  }
  post_to_main(handler);
  drain_main();
  return true;
}

// Waits for the tasks posted up to now, not for those posted later. With 5 posted and 3 done, the
// target is 5 and the wait ends after two more. Tasks run in order, so reaching the target means
// that all earlier ones have finished.
void FakeShell::drain_main() {
  // The main thread cannot wait for itself: the tasks it would wait for run only after the current
  // one returns.
  if (on_main_thread()) return;
  std::unique_lock lock(main_mutex_);
  const size_t target = main_posted_;
  main_cv_.wait(lock, [&] { return main_done_ >= target || main_stop_; });
}

// Logs the call and returns the scripted error, if there is one. It locks mutex_ itself, so
// callers take the lock only afterwards.
std::optional<std::string> FakeShell::record(std::string op, std::string_view detail) {
  std::lock_guard lock(mutex_);
  // The detail goes into the log only; failures are looked up by `op` alone.
  calls_.push_back(detail.empty() ? op : fmt::format("{} {}", op, detail));
  auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  auto error = it->second.first;
  // With `times` 2, the first call lowers it to 1, the second to 0 and erases the entry, and the
  // third succeeds. Zero or a negative count is never lowered, so the failure stays.
  if (it->second.second > 0 && --it->second.second == 0) failures_.erase(it);
  return error;
}

// The caller must hold mutex_ and keep it while using the pointer, which refers to the entry
// inside windows_.
ShellValue<FakeWindow*> FakeShell::find(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(fmt::format("window {} not found", label));
  return &it->second;
}

// Not logged and cannot be made to fail, unlike the operations that go through record().
bool FakeShell::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

// Common opening of the window operations. The call is logged before the window is looked up, so
// calls on missing windows appear in calls() too, and a scripted error wins over "not found". It
// is not wrapped in a block because the rest of the function relies on `lock` and `w` staying in
// scope.
#define PEXALO_FAKE_OP(op, label)                      \
  if (auto err = record(op, label)) return std::unexpected(*err); \
  std::lock_guard lock(mutex_);                        \
  auto w = find(label);                                \
  if (!w) return std::unexpected(w.error());

ShellResult FakeShell::show_window(std::string_view label) {
  PEXALO_FAKE_OP("show_window", label)
  (*w)->visible = true;
  return {};
}

// Hiding also takes the focus away, so a hidden window does not go on reporting itself as focused.
ShellResult FakeShell::hide_window(std::string_view label) {
  PEXALO_FAKE_OP("hide_window", label)
  (*w)->visible = false;
  (*w)->focused = false;
  return {};
}

// Changes only the stored flags. The window event handler is not told; change_focus() is what
// reports a focus change to it.
ShellResult FakeShell::focus_window(std::string_view label) {
  PEXALO_FAKE_OP("focus_window", label)
  for (auto& [k, v] : windows_) v.focused = false;
  (*w)->focused = true;
  return {};
}

ShellResult FakeShell::unminimize_window(std::string_view label) {
  PEXALO_FAKE_OP("unminimize_window", label)
  (*w)->minimized = false;
  return {};
}

ShellValue<bool> FakeShell::is_window_visible(std::string_view label) {
  PEXALO_FAKE_OP("is_window_visible", label)
  return (*w)->visible;
}

ShellValue<bool> FakeShell::is_window_focused(std::string_view label) {
  PEXALO_FAKE_OP("is_window_focused", label)
  return (*w)->focused;
}

ShellValue<bool> FakeShell::is_window_minimized(std::string_view label) {
  PEXALO_FAKE_OP("is_window_minimized", label)
  return (*w)->minimized;
}

ShellValue<Point> FakeShell::window_position(std::string_view label) {
  PEXALO_FAKE_OP("window_position", label)
  return (*w)->position;
}

ShellResult FakeShell::set_window_position(std::string_view label, Point physical) {
  // Written out instead of using the macro because the log detail carries more than the label,
  // such as "set_window_position main 10,20".
  if (auto err = record("set_window_position", fmt::format("{} {},{}", label, physical.x, physical.y)))
    return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  auto w = find(label);
  if (!w) return std::unexpected(w.error());
  (*w)->position = physical;
  return {};
}

ShellValue<Size> FakeShell::window_size(std::string_view label) {
  PEXALO_FAKE_OP("window_size", label)
  return (*w)->size;
}

ShellResult FakeShell::set_window_size(std::string_view label, Size physical) {
  if (auto err = record("set_window_size", fmt::format("{} {}x{}", label, physical.width, physical.height)))
    return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  auto w = find(label);
  if (!w) return std::unexpected(w.error());
  (*w)->size = physical;
  return {};
}

ShellValue<double> FakeShell::window_scale_factor(std::string_view label) {
  PEXALO_FAKE_OP("window_scale_factor", label)
  return (*w)->scale_factor;
}

ShellValue<std::optional<MonitorInfo>> FakeShell::current_monitor(std::string_view label) {
  PEXALO_FAKE_OP("current_monitor", label)
  if (monitors_.empty() || (*w)->off_monitor) return std::optional<MonitorInfo>{};
  // Only the window's top-left corner decides which monitor it is on, whatever its size.
  const Point at = (*w)->position;
  for (const MonitorInfo& m : monitors_) {
    // The left and top edges belong to a monitor, the right and bottom ones do not: with a 1920
    // wide monitor at 0, x = 1919 is inside and x = 1920 falls to a neighbour. Monitors side by
    // side thus never both match.
    if (at.x >= m.position.x && at.x < m.position.x + m.size.width && at.y >= m.position.y &&
        at.y < m.position.y + m.size.height) {
      return std::optional<MonitorInfo>{m};
    }
  }
  // A corner outside every monitor counts as being on the first one. To get no monitor, a test
  // sets off_monitor or empties the list.
  return std::optional<MonitorInfo>{monitors_.front()};
}

// The first entry given to set_monitors() is the primary one. An empty list is a successful answer
// with no monitor, not an error.
ShellValue<std::optional<MonitorInfo>> FakeShell::primary_monitor() {
  if (auto err = record("primary_monitor", "")) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  if (monitors_.empty()) return std::optional<MonitorInfo>{};
  return std::optional<MonitorInfo>{monitors_.front()};
}

ShellValue<std::vector<MonitorInfo>> FakeShell::available_monitors() {
  if (auto err = record("available_monitors", "")) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  return monitors_;
}

ShellResult FakeShell::make_floating_panel(std::string_view label) {
  PEXALO_FAKE_OP("make_floating_panel", label)
  (*w)->floating_panel = true;
  return {};
}

ShellResult FakeShell::make_utility_panel(std::string_view label) {
  PEXALO_FAKE_OP("make_utility_panel", label)
  (*w)->utility_panel = true;
  return {};
}

ShellValue<Point> FakeShell::pointer_position() {
  if (auto err = record("pointer_position", "")) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  return pointer_;
}

// The script is never run. Its full text goes into the call log, and the call then succeeds if the
// window exists.
ShellResult FakeShell::eval_script(std::string_view label, std::string_view script) {
  if (auto err = record("eval_script", fmt::format("{} {}", label, script))) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  auto w = find(label);
  if (!w) return std::unexpected(w.error());
  return {};
}

ShellResult FakeShell::reload(std::string_view label) {
  PEXALO_FAKE_OP("reload", label)
  (void)w;
  // The listeners belonged to the page that the reload replaces, so the new page has to add its
  // own before emit_all() delivers to it again.
  page_listeners_.forget_window(label);
  return {};
}

ShellResult FakeShell::navigate(std::string_view label, std::string_view url) {
  if (auto err = record("navigate", fmt::format("{} {}", label, url))) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  auto w = find(label);
  if (!w) return std::unexpected(w.error());
  (*w)->url = std::string(url);
  page_listeners_.forget_window(label);
  return {};
}

ShellValue<std::string> FakeShell::current_url(std::string_view label) {
  PEXALO_FAKE_OP("current_url", label)
  return (*w)->url;
}

#undef PEXALO_FAKE_OP

// Reaches three audiences in turn: the windows whose page listens to the event, then the emit
// observers, then the listeners added with listen(). A scripted failure stops it before any of
// them, and the event is then missing from events().
ShellResult FakeShell::emit_all(std::string_view event, const nlohmann::json& payload) {
  if (auto err = record("emit_all", event)) return std::unexpected(*err);
  EmittedEvent e{std::nullopt, std::string(event), payload};
  std::vector<std::function<void(const EmittedEvent&)>> observers;
  const std::vector<std::string> following = page_listeners_.windows_listening(event);
  {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
    for (const auto& label : following) {
      // A label may still have page listeners without having a window, so both are needed for
      // delivery.
      if (windows_.contains(label)) delivered_[label].push_back(e);
    }
    observers = emit_observers_;
  }
  // Observers and listeners are called from copies with the lock released, so they can use the
  // shell or register more of their kind.
  for (auto& o : observers) o(e);
  std::vector<std::function<void(const std::string&)>> listeners;
  {
    // Collected only after the observers have run, so a listener that an observer adds already
    // gets this event.
    std::lock_guard lock(mutex_);
    auto [first, last] = listeners_.equal_range(event);
    for (auto it = first; it != last; ++it) listeners.push_back(it->second);
  }
  if (!listeners.empty()) {
    // The payload is turned into text once and shared by all listeners; with none, the work is
    // skipped.
    const std::string text = payload.dump();
    for (auto& l : listeners) l(text);
  }
  return {};
}

void FakeShell::listen(std::string_view event, std::function<void(const std::string&)> listener) {
  std::lock_guard lock(mutex_);
  listeners_.emplace(std::string(event), std::move(listener));
}

// Unlike emit_all(), this delivers whether or not the page listens, and does not call the listen()
// listeners. For an unknown label the event is still recorded and observed, and the call succeeds.
ShellResult FakeShell::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  if (auto err = record("emit_to", fmt::format("{} {}", label, event))) return std::unexpected(*err);
  EmittedEvent e{std::string(label), std::string(event), payload};
  std::vector<std::function<void(const EmittedEvent&)>> observers;
  {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
    if (windows_.contains(label)) delivered_[std::string(label)].push_back(e);
    observers = emit_observers_;
  }
  for (auto& o : observers) o(e);
  return {};
}

bool FakeShell::on_main_thread() const { return std::this_thread::get_id() == main_thread_.get_id(); }

// After the loop has been told to stop, the task is dropped silently; try_post_to_main() reports
// that case as an error.
void FakeShell::post_to_main(std::function<void()> task) {
  {
    std::lock_guard lock(main_mutex_);
    if (main_stop_) return;
    main_queue_.push_back(std::move(task));
    // Counted under the same lock as the push, so drain_main() never sees a task without its
    // count.
    ++main_posted_;
  }
  main_cv_.notify_all();
}

// Logged and made to fail under the name "post_to_main", while post_to_main() itself leaves no
// trace in the log.
ShellResult FakeShell::try_post_to_main(std::function<void()> task) {
  if (auto err = record("post_to_main", "")) return std::unexpected(*err);
  {
    std::lock_guard lock(main_mutex_);
    if (main_stop_) return std::unexpected(std::string("the main loop has ended"));
    main_queue_.push_back(std::move(task));
    ++main_posted_;
  }
  main_cv_.notify_all();
  return {};
}

// The answer is a standing one: it is not used up, and holds until set_dialog_answer() changes it.
ShellValue<bool> FakeShell::confirm_dialog(const DialogRequest& request) {
  if (auto err = record("confirm_dialog", request.title)) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  return dialog_answer_;
}

ShellResult FakeShell::set_tray_icon(const TrayIcon& icon) {
  if (auto err = record("set_tray_icon", fmt::format("{}x{}", icon.width, icon.height))) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  tray_icon_ = icon;
  return {};
}

std::optional<TrayIcon> FakeShell::tray_icon() const {
  std::lock_guard lock(mutex_);
  return tray_icon_;
}

// Creating a window that already exists succeeds and leaves its state untouched.
ShellResult FakeShell::create_window(std::string_view label) {
  if (auto err = record("create_window", label)) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  if (windows_.find(label) == windows_.end()) windows_[std::string(label)] = FakeWindow{};
  return {};
}

void FakeShell::queue_file_dialog_answer(FileDialogAnswer answer) {
  std::lock_guard lock(mutex_);
  file_dialog_answers_.push_back(std::move(answer));
}

void FakeShell::clear_file_dialog_answers() {
  std::lock_guard lock(mutex_);
  file_dialog_answers_.clear();
}

std::vector<std::pair<std::string, FileDialogRequest>> FakeShell::file_dialogs() const {
  std::lock_guard lock(mutex_);
  return file_dialogs_;
}

// An error set through fail() returns before the request is recorded and uses up no queued answer.
// Open and save dialogs take their answers from the same queue, so tests must queue them in the
// order the dialogs appear.
ShellValue<std::vector<std::string>> FakeShell::open_file_dialog(const FileDialogRequest& request) {
  if (auto err = record("open_file_dialog", request.window)) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  file_dialogs_.emplace_back("open", request);
  if (file_dialog_answers_.empty()) return std::vector<std::string>{};
  FileDialogAnswer answer = std::move(file_dialog_answers_.front());
  file_dialog_answers_.pop_front();
  if (answer.error) return std::unexpected(*answer.error);
  // A request for a single file gets at most one path: three queued paths are cut to the first.
  if (!request.multiple && answer.paths.size() > 1) answer.paths.resize(1);
  return answer.paths;
}

ShellValue<std::optional<std::string>> FakeShell::save_file_dialog(const FileDialogRequest& request) {
  if (auto err = record("save_file_dialog", request.window)) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  file_dialogs_.emplace_back("save", request);
  if (file_dialog_answers_.empty()) return std::optional<std::string>{};
  FileDialogAnswer answer = std::move(file_dialog_answers_.front());
  file_dialog_answers_.pop_front();
  if (answer.error) return std::unexpected(*answer.error);
  // An answer without paths gives no file, the same result as an empty queue. With several paths,
  // the first is used.
  if (answer.paths.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(answer.paths.front());
}

ShellResult FakeShell::set_tray_menu(const TrayMenu& menu) {
  if (auto err = record("set_tray_menu", menu.tooltip)) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  tray_menu_ = menu;
  return {};
}

ShellResult FakeShell::set_tray_handler(std::function<void(const std::string&)> handler) {
  if (auto err = record("set_tray_handler", "")) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  tray_handler_ = std::move(handler);
  return {};
}

// Registering an accelerator again replaces its handler without an error.
ShellResult FakeShell::register_shortcut(std::string_view accelerator, std::function<void()> handler) {
  if (auto err = record("register_shortcut", accelerator)) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  shortcuts_[std::string(accelerator)] = std::move(handler);
  return {};
}

// Succeeds for an accelerator that was not registered, too.
ShellResult FakeShell::unregister_shortcut(std::string_view accelerator) {
  if (auto err = record("unregister_shortcut", accelerator)) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  if (auto it = shortcuts_.find(accelerator); it != shortcuts_.end()) shortcuts_.erase(it);
  return {};
}

// Ends neither the process nor the main loop; it only stores the code for exit_code(). The result
// of record() is ignored, so a scripted failure does not keep the code from being stored.
void FakeShell::exit(int code) {
  record("exit", std::to_string(code));
  std::lock_guard lock(mutex_);
  exit_code_ = code;
}

void FakeShell::set_window_event_handler(WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  window_event_handler_ = std::move(handler);
}

void FakeShell::set_run_event_handler(RunEventHandler handler) {
  std::lock_guard lock(mutex_);
  run_event_handler_ = std::move(handler);
}

// Asks the run event handler first and exits only if it does not prevent that. A missing code is
// passed to the handler as missing, but becomes 0 in exit().
void FakeShell::request_exit(std::optional<int> code) {
  record("request_exit", code ? std::to_string(*code) : std::string());
  RunEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = run_event_handler_;
  }
  const RunEvent event{RunEventKind::ExitRequested, code};
  // On the main thread the handler is called directly, since waiting there for a posted task would
  // block the very thread that has to run it.
  const bool prevented = handler && (on_main_thread() ? handler(event) : run_on_main([&] { return handler(event); }));
  if (!prevented) exit(code.value_or(0));
}

ShellResult FakeShell::set_activation_policy(ActivationPolicy policy) {
  if (auto err = record("set_activation_policy", policy == ActivationPolicy::Regular ? "regular" : "accessory")) {
    return std::unexpected(*err);
  }
  std::lock_guard lock(mutex_);
  activation_policy_ = policy;
  return {};
}

// Not logged, and an empty function switches the handler off: press_quit_shortcut() then posts
// nothing.
void FakeShell::set_quit_request_handler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  quit_request_handler_ = std::move(handler);
}

void FakeShell::set_tray_secondary_handler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  tray_secondary_handler_ = std::move(handler);
}

}  // namespace pexalo
