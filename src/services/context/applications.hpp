#pragma once
// The applications answers of context capture, over the desktop's facts (ApplicationSource):
// the application in front, the running ones, and their icons.
//
// - The last-known application: the most recent application in front that was not this program.
//   While this program (or nothing) is in front, focused_app answers it, so the ask panel keeps
//   showing what the user was working in.
// - The icon cache: icons are converted once per process and served from memory afterwards, a
//   failure too (asked of the desktop once). An entry belongs to a process id together with the
//   process's start time, so a later program that gets a reused process id never shows the
//   earlier one's icon; a program that has quit keeps answering its stored icon. At most
//   `icon_capacity` entries are kept; the oldest stored goes first.
//
// Thread safety: every operation may run on any thread at the same time as the others. The
// last-known application and the icon cache each have their own lock; neither is held while the
// desktop is asked.

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/applications.hpp"
#include "platform/context_capture.hpp"

namespace pexalo {

inline constexpr size_t kIconCacheCapacity = 512;

class DesktopApplications {
 public:
  explicit DesktopApplications(ApplicationSource& source, size_t icon_capacity = kIconCacheCapacity);

  std::expected<std::optional<AppInfo>, std::string> focused_app();
  std::expected<std::vector<AppInfo>, std::string> running_apps();
  std::optional<std::string> app_icon(uint32_t pid);

 private:
  using IconKey = std::pair<uint32_t, std::optional<uint64_t>>;  // pid, start time
  struct IconEntry {
    std::optional<std::string> icon;
    uint64_t stored;  // insertion sequence, for the eviction order
  };
  std::optional<std::optional<std::string>> cached_icon(uint32_t pid, const std::optional<uint64_t>& start);
  void store_icon(uint32_t pid, const std::optional<uint64_t>& start, std::optional<std::string> icon);

  ApplicationSource& source_;
  const size_t icon_capacity_;
  std::mutex icon_mutex_;  // guards icons_ and next_sequence_
  std::map<IconKey, IconEntry> icons_;
  uint64_t next_sequence_ = 0;
  std::mutex last_known_mutex_;  // guards last_known_
  std::optional<AppInfo> last_known_;
};

// Sorts by the names' UTF-8 bytes, ascending (a prefix first); equal names keep their order.
void sort_apps_by_name(std::vector<AppInfo>& apps);

}  // namespace pexalo
