#pragma once
// The desktop's applications on X11: the window in front (_NET_ACTIVE_WINDOW), the managed
// windows (_NET_CLIENT_LIST) with their processes (_NET_WM_PID), types and states, their icons
// (_NET_WM_ICON), the display name of the desktop entry their WM_CLASS names (else the process's
// own name), and process start times from /proc.
//
// An application is one process; it is regular when one of its windows is a normal window that
// is not kept out of the task list. Applications come in the order their first window was
// mapped. The connection to the X server is opened on first use and again after it broke; every
// operation fails with the connection's error text while none can be opened.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/applications.hpp"
#include "platform/linux/x11_windows.hpp"

namespace pexalo::linux_platform {

class EwmhApplicationSource final : public ApplicationSource {
 public:
  // `proc_dir`: where process records are read (/proc; a test may point elsewhere).
  explicit EwmhApplicationSource(std::string proc_dir = "/proc");
  ~EwmhApplicationSource() override;

  std::expected<std::optional<DesktopApplication>, std::string> frontmost_application() override;
  std::expected<std::vector<DesktopApplication>, std::string> running_applications() override;
  std::vector<int64_t> window_owners() override;
  std::optional<IconImage> application_icon(uint32_t pid) override;
  std::optional<uint64_t> process_start_time(uint32_t pid) override;
  uint32_t own_pid() override;

  // The display name for a window: the Name of the desktop entry that WM_CLASS names (by
  // StartupWMClass, else by the entry's file name), else the process's program name.
  std::optional<std::string> display_name(const X11WindowFacts& window);

 private:
  std::expected<std::shared_ptr<X11Windows>, std::string> windows();
  std::optional<std::string> desktop_entry_name(const X11WindowFacts& window);
  std::optional<std::string> process_name(uint32_t pid);

  const std::string proc_dir_;
  std::mutex mutex_;  // guards windows_ and entry_names_
  std::shared_ptr<X11Windows> windows_;
  // WM_CLASS (instance NUL class) -> the desktop entry's name, or none; bounded.
  std::map<std::string, std::optional<std::string>> entry_names_;
};

// The start time of /proc/<pid>/stat (field 22, clock ticks after boot); nullopt when the record
// is missing or unreadable.
std::optional<uint64_t> read_process_start_time(const std::string& proc_dir, uint32_t pid);

}  // namespace pexalo::linux_platform
