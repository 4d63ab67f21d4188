#pragma once
// Context capture: what the pages may learn about the desktop for the ask panel. The application
// in front, the running applications with their icons, and a text snapshot of an application's
// window (its selection and what the window shows).
//
// - AppInfo: one application; its JSON form is an object with "name", "pid" and "icon", "icon"
//   always present (null when there is none).
// - ContextCaptureService: the six operations. Each is synchronous, may block on the desktop and
//   may be called from any thread at the same time as the others.

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace pexalo {

struct AppInfo {
  std::string name;
  uint32_t pid = 0;                 // 1 or more
  std::optional<std::string> icon;  // PNG bytes in standard base64
  bool operator==(const AppInfo&) const = default;
};

void to_json(nlohmann::json& j, const AppInfo& app);

class ContextCaptureService {
 public:
  virtual ~ContextCaptureService() = default;
  // The application in front with its icon; while this program is in front, the last other
  // application that was; nullopt before any was seen.
  virtual std::expected<std::optional<AppInfo>, std::string> get_focused_app() = 0;
  // The regular applications that own a window, other than this program, sorted by name in byte
  // order (equal names keep the desktop's order), without icons.
  virtual std::expected<std::vector<AppInfo>, std::string> get_running_apps() = 0;
  // The icon of the application with that process id.
  virtual std::optional<std::string> get_app_icon(uint32_t pid) = 0;
  // The selection and the window text of the application, with their section headers; nullopt
  // when there is neither. Fails with "Accessibility permission not granted" when the
  // accessibility interface may not be used.
  virtual std::expected<std::optional<std::string>, std::string> capture_app_context_by_pid(uint32_t pid) = 0;
  // Whether the accessibility interface may be used.
  virtual bool check_accessibility_permission() = 0;
  // Asks the desktop to let this program use the accessibility interface.
  virtual void open_accessibility_settings() = 0;
};

}  // namespace pexalo
