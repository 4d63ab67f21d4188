/*
 * Wraps one shell behind the same interface, so code under test runs against the wrapped shell
 * while a test injects failures and reads counts. Two methods add behaviour: the checked post can
 * fail before it reaches the wrapped shell, and the utility-panel conversion is counted on its way
 * through. The remaining overrides pass arguments and results straight along. A test sets the
 * refusal budget before triggering the posts it wants to fail, then reads the counters through the
 * public atomics.
 */
#pragma once
// A shell that hands every call to another one, except that it refuses the next `refused_posts`
// checked posts (as a shell whose loop has ended would) and counts the utility-panel conversions.

#include <atomic>

#include "platform/shell.hpp"

namespace pexalo::xtest {

class ForwardingShell final : public Shell {
 public:
  // Keeps a reference and takes no ownership, so `inner` must outlive this object.
  explicit ForwardingShell(Shell& inner) : s_(inner) {}

  // Refusals still to hand out. Zero, the initial value, lets checked posts through.
  std::atomic<int> refused_posts{0};
  // Checked posts attempted, refused ones included. Calls to `post_to_main` are not counted here.
  std::atomic<int> posts{0};
  // Conversions requested, whatever the wrapped shell answered.
  std::atomic<int> conversions{0};

  // With `refused_posts` at 2, three calls give an error, an error and then a forwarded post;
  // `refused_posts` goes 2, 1, 0 and `posts` ends at 3.
  ShellResult try_post_to_main(std::function<void()> task) override {
    // Counted before the refusal check, so a test can tell that a post was tried even when it was
    // turned down.
    ++posts;
    if (refused_posts.load() > 0) {
      --refused_posts;
      // The refused task is destroyed with the parameter and never runs, so a caller that waits
      // for it has to act on this error.
      return std::unexpected(std::string("the main loop has ended"));
    }
    return s_.try_post_to_main(std::move(task));
  }
  ShellResult make_utility_panel(std::string_view label) override {
    // Incremented ahead of the forwarded call, so a conversion that fails still counts.
    ++conversions;
    return s_.make_utility_panel(label);
  }

  // From here on nothing is counted or refused. A new method that a test needs to observe has to
  // leave this plain forwarding.
  bool has_window(std::string_view l) override { return s_.has_window(l); }
  ShellResult create_window(std::string_view l) override { return s_.create_window(l); }
  ShellResult show_window(std::string_view l) override { return s_.show_window(l); }
  ShellResult hide_window(std::string_view l) override { return s_.hide_window(l); }
  ShellResult focus_window(std::string_view l) override { return s_.focus_window(l); }
  ShellResult unminimize_window(std::string_view l) override { return s_.unminimize_window(l); }
  ShellValue<bool> is_window_visible(std::string_view l) override { return s_.is_window_visible(l); }
  ShellValue<bool> is_window_focused(std::string_view l) override { return s_.is_window_focused(l); }
  ShellValue<bool> is_window_minimized(std::string_view l) override { return s_.is_window_minimized(l); }
  ShellValue<Point> window_position(std::string_view l) override { return s_.window_position(l); }
  ShellResult set_window_position(std::string_view l, Point p) override { return s_.set_window_position(l, p); }
  ShellValue<Size> window_size(std::string_view l) override { return s_.window_size(l); }
  ShellResult set_window_size(std::string_view l, Size z) override { return s_.set_window_size(l, z); }
  ShellValue<double> window_scale_factor(std::string_view l) override { return s_.window_scale_factor(l); }
  ShellValue<std::optional<MonitorInfo>> current_monitor(std::string_view l) override { return s_.current_monitor(l); }
  ShellValue<std::optional<MonitorInfo>> primary_monitor() override { return s_.primary_monitor(); }
  ShellValue<std::vector<MonitorInfo>> available_monitors() override { return s_.available_monitors(); }
  ShellResult make_floating_panel(std::string_view l) override { return s_.make_floating_panel(l); }
  ShellValue<Point> pointer_position() override { return s_.pointer_position(); }
  ShellResult eval_script(std::string_view l, std::string_view js) override { return s_.eval_script(l, js); }
  ShellResult reload(std::string_view l) override { return s_.reload(l); }
  ShellResult navigate(std::string_view l, std::string_view u) override { return s_.navigate(l, u); }
  ShellValue<std::string> current_url(std::string_view l) override { return s_.current_url(l); }
  ShellResult emit_all(std::string_view e, const nlohmann::json& p) override { return s_.emit_all(e, p); }
  ShellResult emit_to(std::string_view l, std::string_view e, const nlohmann::json& p) override {
    return s_.emit_to(l, e, p);
  }
  void listen(std::string_view e, std::function<void(const std::string&)> f) override { s_.listen(e, std::move(f)); }
  void add_page_listener(std::string_view l, std::string_view e, uint64_t id) override { s_.add_page_listener(l, e, id); }
  void remove_page_listener(std::string_view l, std::string_view e, uint64_t id) override {
    s_.remove_page_listener(l, e, id);
  }
  // Answered by the wrapped shell, since this class keeps no thread identity of its own.
  bool on_main_thread() const override { return s_.on_main_thread(); }
  // Ignores `refused_posts`: this form returns nothing, so it could not report a refusal to its
  // caller.
  void post_to_main(std::function<void()> task) override { s_.post_to_main(std::move(task)); }
  ShellValue<bool> confirm_dialog(const DialogRequest& r) override { return s_.confirm_dialog(r); }
  ShellResult set_tray_icon(const TrayIcon& i) override { return s_.set_tray_icon(i); }
  ShellValue<std::vector<std::string>> open_file_dialog(const FileDialogRequest& r) override {
    return s_.open_file_dialog(r);
  }
  ShellValue<std::optional<std::string>> save_file_dialog(const FileDialogRequest& r) override {
    return s_.save_file_dialog(r);
  }
  ShellResult set_tray_menu(const TrayMenu& m) override { return s_.set_tray_menu(m); }
  ShellResult set_tray_handler(std::function<void(const std::string&)> h) override {
    return s_.set_tray_handler(std::move(h));
  }
  ShellResult register_shortcut(std::string_view a, std::function<void()> h) override {
    return s_.register_shortcut(a, std::move(h));
  }
  ShellResult unregister_shortcut(std::string_view a) override { return s_.unregister_shortcut(a); }
  void exit(int code) override { s_.exit(code); }
  void set_window_event_handler(WindowEventHandler h) override { s_.set_window_event_handler(std::move(h)); }
  void set_run_event_handler(RunEventHandler h) override { s_.set_run_event_handler(std::move(h)); }
  void request_exit(std::optional<int> code) override { s_.request_exit(code); }
  ShellResult set_activation_policy(ActivationPolicy p) override { return s_.set_activation_policy(p); }
  void set_quit_request_handler(std::function<void()> h) override { s_.set_quit_request_handler(std::move(h)); }
  void set_tray_secondary_handler(std::function<void()> h) override { s_.set_tray_secondary_handler(std::move(h)); }

 private:
  // Calls the wrapped shell makes on itself do not come back through this object, so they escape
  // both the counters and the refusals.
  Shell& s_;
};

}  // namespace pexalo::xtest
