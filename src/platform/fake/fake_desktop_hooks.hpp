#pragma once
// Records every desktop hook call in order, for tests; a hook fails when told to.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop_hooks.hpp"

namespace pexalo {

class FakeDesktopHooks final : public DesktopHooks {
 public:
  HookResult update_system_tray_menu() override { return answer("update_system_tray_menu"); }
  HookResult update_system_tray_menu_on_auth_change() override {
    return answer("update_system_tray_menu_on_auth_change");
  }
  HookResult update_overlay_visibility() override { return answer("update_overlay_visibility"); }
  HookResult show_main_window() override { return answer("show_main_window"); }
  HookResult hide_ask_panel() override { return answer("hide_ask_panel"); }
  HookResult close_notification_panel() override { return answer("close_notification_panel"); }
  HookResult stop_mic_monitoring() override { return answer("stop_mic_monitoring"); }
  HookResult set_overlay_to_default_position() override { return answer("set_overlay_to_default_position"); }

  // Every later call of `call` (a name as recorded) fails with `error`.
  void fail(std::string call, std::string error) {
    std::lock_guard lock(mutex_);
    failures_[std::move(call)] = std::move(error);
  }
  void clear_failures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
  }
  // Also tells `observer` of every call as it is made (on the calling thread, no lock held).
  void on_call(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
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
  HookResult answer(const std::string& call) {
    std::function<void(const std::string&)> observer;
    HookResult result;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
      observer = observer_;
      if (auto it = failures_.find(call); it != failures_.end()) result = std::unexpected(it->second);
    }
    if (observer) observer(call);
    return result;
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> failures_;
  std::function<void(const std::string&)> observer_;
};

}  // namespace pexalo
