#pragma once
// Records every desktop hook call in order, for tests; the hooks that answer a result fail when
// told to.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop_hooks.hpp"

namespace pexalo {

class FakeDesktopHooks final : public DesktopHooks {
 public:
  void update_system_tray_menu() override { add("update_system_tray_menu"); }
  void update_system_tray_menu_on_auth_change() override { add("update_system_tray_menu_on_auth_change"); }
  void update_overlay_visibility() override { add("update_overlay_visibility"); }
  void show_main_window() override { add("show_main_window"); }
  void hide_ask_panel() override { add("hide_ask_panel"); }
  void close_notification_panel() override { add("close_notification_panel"); }
  void stop_mic_monitoring() override { add("stop_mic_monitoring"); }
  std::expected<void, std::string> set_overlay_to_default_position() override {
    return answer("set_overlay_to_default_position");
  }
  std::expected<void, std::string> update_overlay_visibility_checked() override {
    return answer("update_overlay_visibility");
  }
  std::expected<void, std::string> update_system_tray_menu_checked() override {
    return answer("update_system_tray_menu");
  }
  std::expected<void, std::string> hide_ask_panel_checked() override { return answer("hide_ask_panel"); }

  // Every later call of `call` (a name as recorded) that answers a result fails with `error`.
  void fail(std::string call, std::string error) {
    std::lock_guard lock(mutex_);
    failures_[std::move(call)] = std::move(error);
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::expected<void, std::string> answer(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    if (auto it = failures_.find(call); it != failures_.end()) return std::unexpected(it->second);
    return {};
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> failures_;
};

}  // namespace pexalo
