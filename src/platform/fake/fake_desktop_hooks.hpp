#pragma once
// Records every desktop hook call in order, for tests.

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
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace pexalo
