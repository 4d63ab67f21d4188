/*
 * Answers which application is in front, which ones are running and what their icons look like, by
 * filtering the facts an ApplicationSource reports. focused_app gets its icon through app_icon,
 * which looks in the cache, asks the desktop on a miss and stores the result. running_apps uses
 * neither the cache nor the last-known application.
 */
#include "services/context/applications.hpp"

#include <algorithm>
#include <unordered_set>

#include "services/context/app_icon.hpp"

namespace pexalo {

// A capacity of 0 is raised to 1, so eviction never has to remove the entry just stored. The
// source is held by reference and must outlive this object.
DesktopApplications::DesktopApplications(ApplicationSource& source, size_t icon_capacity)
    : source_(source), icon_capacity_(std::max<size_t>(icon_capacity, 1)) {}

std::expected<std::optional<AppInfo>, std::string> DesktopApplications::focused_app() {
  auto front = source_.frontmost_application();
  if (!front) return std::unexpected(front.error());
  const uint32_t own = source_.own_pid();
  if (*front && (*front)->pid != int64_t{own}) {
    const DesktopApplication& app = **front;
    // An application without a name, or whose pid does not fit AppInfo's 32 bits, is answered as
    // nothing, and last_known_ keeps its earlier value.
    if (!app.name || app.pid < 1 || app.pid > int64_t{UINT32_MAX}) return std::nullopt;
    // The icon is fetched before the lock below is taken, because app_icon may have to ask the
    // desktop.
    AppInfo info{*app.name, uint32_t(app.pid), app_icon(uint32_t(app.pid))};
    std::lock_guard lock(last_known_mutex_);
    last_known_ = info;
    return info;
  }
  std::lock_guard lock(last_known_mutex_);
  return last_known_;
}

std::expected<std::vector<AppInfo>, std::string> DesktopApplications::running_apps() {
  const std::vector<int64_t> owner_list = source_.window_owners();
  std::unordered_set<int64_t> owners;
  for (int64_t pid : owner_list) {
    if (pid > 0) owners.insert(pid);
  }
  auto running = source_.running_applications();
  if (!running) return std::unexpected(running.error());
  const uint32_t own = source_.own_pid();
  std::vector<AppInfo> apps;
  for (const DesktopApplication& app : *running) {
    if (!app.regular || app.pid == int64_t{own}) continue;
    // An empty set means no window owner is known, so the filter is skipped; applying it would
    // drop every application.
    if (!owners.empty() && !owners.contains(app.pid)) continue;
    if (!app.name || app.pid < 1 || app.pid > int64_t{UINT32_MAX}) continue;
    apps.push_back(AppInfo{*app.name, uint32_t(app.pid), std::nullopt});
  }
  sort_apps_by_name(apps);
  return apps;
}

std::optional<std::string> DesktopApplications::app_icon(uint32_t pid) {
  const std::optional<uint64_t> start = source_.process_start_time(pid);
  // A hit may itself hold nullopt: that is a remembered failure, returned without asking the
  // desktop again.
  if (auto hit = cached_icon(pid, start)) return *hit;
  std::optional<std::string> icon;
  if (start) {
    if (auto image = source_.application_icon(pid)) icon = icon_to_png_base64(*image);
    // The process id went to another program while its icon was read: the icon may be that
    // program's, so it is neither answered nor kept.
    if (source_.process_start_time(pid) != start) return std::nullopt;
  }
  // Without a start time, this stores nullopt under the pid alone. A process that later gets this
  // pid has a start time, so it misses that entry and is looked up afresh.
  store_icon(pid, start, icon);
  return icon;
}

std::optional<std::optional<std::string>> DesktopApplications::cached_icon(uint32_t pid,
                                                                          const std::optional<uint64_t>& start) {
  std::lock_guard lock(icon_mutex_);
  if (start) {
    auto it = icons_.find({pid, start});
    if (it == icons_.end()) return std::nullopt;
    return it->second.icon;
  }
  // No such process any more: the icon stored last for this process id, if any.
  const IconEntry* latest = nullptr;
  // An empty optional sorts before any value, so the search starts at the pid's first key. If pid
  // 7 has entries stored as numbers 3 and 9, the one numbered 9 wins, whatever their start times.
  for (auto it = icons_.lower_bound({pid, std::nullopt}); it != icons_.end() && it->first.first == pid; ++it) {
    if (!latest || it->second.stored > latest->stored) latest = &it->second;
  }
  if (!latest) return std::nullopt;
  return latest->icon;
}

void DesktopApplications::store_icon(uint32_t pid, const std::optional<uint64_t>& start,
                                     std::optional<std::string> icon) {
  std::lock_guard lock(icon_mutex_);
  // Storing a key again gives it a new number and so makes it the youngest. Cache hits do not
  // renew it.
  icons_.insert_or_assign(IconKey{pid, start}, IconEntry{std::move(icon), next_sequence_++});
  while (icons_.size() > icon_capacity_) {
    auto oldest = std::min_element(icons_.begin(), icons_.end(),
                                   [](const auto& a, const auto& b) { return a.second.stored < b.second.stored; });
    icons_.erase(oldest);
  }
}

void sort_apps_by_name(std::vector<AppInfo>& apps) {
  // std::string compares its chars as unsigned bytes (char_traits<char>::lt), so UTF-8 names
  // sort by byte value.
  std::stable_sort(apps.begin(), apps.end(), [](const AppInfo& a, const AppInfo& b) { return a.name < b.name; });
}

}  // namespace pexalo
