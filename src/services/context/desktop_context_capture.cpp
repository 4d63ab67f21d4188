/*
 * Answers context-capture requests by handing each to one of two helpers: focused application,
 * running list and icons go to applications_, window text and the accessibility switch to
 * accessibility_. Focus and icon requests use the same applications_ object, so they share its
 * icon cache.
 */
#include "services/context/desktop_context_capture.hpp"

#include "services/context/window_text.hpp"

namespace pexalo {

DesktopContextCapture::DesktopContextCapture(ApplicationSource& applications, AccessibilitySource& accessibility)
    : applications_(applications), accessibility_(accessibility) {}

std::expected<std::optional<AppInfo>, std::string> DesktopContextCapture::get_focused_app() {
  return applications_.focused_app();
}

std::expected<std::vector<AppInfo>, std::string> DesktopContextCapture::get_running_apps() {
  return applications_.running_apps();
}

std::optional<std::string> DesktopContextCapture::get_app_icon(uint32_t pid) { return applications_.app_icon(pid); }

std::expected<std::optional<std::string>, std::string> DesktopContextCapture::capture_app_context_by_pid(uint32_t pid) {
  return capture_window_context(accessibility_, pid);
}

bool DesktopContextCapture::check_accessibility_permission() { return accessibility_.enabled(); }

// Reports no result; callers learn the outcome from check_accessibility_permission.
void DesktopContextCapture::open_accessibility_settings() { accessibility_.enable(); }

}  // namespace pexalo
