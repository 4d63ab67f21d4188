#pragma once
// The context-capture service over the desktop's applications and its accessibility interface:
// applications.hpp answers the first three operations, window_text.hpp the snapshot, and the
// accessibility source the permission and its request.
//
// Thread safety: any operation from any thread, at the same time as the others.

#include "platform/accessibility.hpp"
#include "platform/applications.hpp"
#include "platform/context_capture.hpp"
#include "services/context/applications.hpp"

namespace pexalo {

class DesktopContextCapture final : public ContextCaptureService {
 public:
  // Both sources must outlive the service.
  DesktopContextCapture(ApplicationSource& applications, AccessibilitySource& accessibility);

  std::expected<std::optional<AppInfo>, std::string> get_focused_app() override;
  std::expected<std::vector<AppInfo>, std::string> get_running_apps() override;
  std::optional<std::string> get_app_icon(uint32_t pid) override;
  std::expected<std::optional<std::string>, std::string> capture_app_context_by_pid(uint32_t pid) override;
  bool check_accessibility_permission() override;
  void open_accessibility_settings() override;

 private:
  DesktopApplications applications_;
  AccessibilitySource& accessibility_;
};

}  // namespace pexalo
