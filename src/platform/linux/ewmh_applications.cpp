#include "platform/linux/ewmh_applications.hpp"

#include <gio/gdesktopappinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace pexalo::linux_platform {

namespace {

constexpr size_t kEntryNameCapacity = 256;

std::string read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text;
  text.resize(4096);
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  return text;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::optional<std::string> app_info_name(GAppInfo* info) {
  const char* name = g_app_info_get_name(info);
  if (!name || !*name) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::optional<uint64_t> read_process_start_time(const std::string& proc_dir, uint32_t pid) {
  const std::string stat = read_small_file(proc_dir + "/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Field 3 (the state) is the first after the name; the start time is field 22.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return std::nullopt;
  }
  uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
  }
  return value;
}

EwmhApplicationSource::EwmhApplicationSource(std::string proc_dir) : proc_dir_(std::move(proc_dir)) {}

EwmhApplicationSource::~EwmhApplicationSource() = default;

std::expected<std::shared_ptr<X11Windows>, std::string> EwmhApplicationSource::windows() {
  std::lock_guard lock(mutex_);
  if (!windows_ || windows_->broken()) {
    windows_.reset();
    auto connected = X11Windows::connect();
    if (!connected) return std::unexpected("Cannot read the desktop's windows: " + connected.error());
    windows_ = std::move(*connected);
  }
  return windows_;
}

std::expected<std::optional<DesktopApplication>, std::string> EwmhApplicationSource::frontmost_application() {
  auto x = windows();
  if (!x) return std::unexpected(x.error());
  auto active = (*x)->active_window();
  if (!active) return std::nullopt;
  const X11WindowFacts facts = (*x)->window_facts(*active);
  DesktopApplication app;
  app.regular = facts.normal && !facts.skip_taskbar;
  if (facts.pid) {
    app.pid = *facts.pid;
    app.name = display_name(facts);
  }
  return app;
}

std::expected<std::vector<DesktopApplication>, std::string> EwmhApplicationSource::running_applications() {
  auto x = windows();
  if (!x) return std::unexpected(x.error());
  const std::vector<X11WindowFacts> facts = (*x)->window_facts((*x)->client_windows());
  std::vector<DesktopApplication> apps;
  std::vector<const X11WindowFacts*> named_by;  // the window each application takes its name from
  for (const X11WindowFacts& f : facts) {
    if (!f.pid) continue;
    const bool regular = f.normal && !f.skip_taskbar;
    auto it = std::find_if(apps.begin(), apps.end(), [&](const DesktopApplication& a) { return a.pid == *f.pid; });
    if (it == apps.end()) {
      apps.push_back(DesktopApplication{*f.pid, std::nullopt, regular});
      named_by.push_back(&f);
    } else if (regular && !it->regular) {
      it->regular = true;
      named_by[size_t(it - apps.begin())] = &f;
    }
  }
  for (size_t i = 0; i < apps.size(); ++i) apps[i].name = display_name(*named_by[i]);
  return apps;
}

std::vector<int64_t> EwmhApplicationSource::window_owners() {
  auto x = windows();
  if (!x) return {};
  std::vector<int64_t> owners;
  for (const X11WindowFacts& f : (*x)->window_facts((*x)->client_windows())) {
    if (f.pid) owners.push_back(*f.pid);
  }
  return owners;
}

std::optional<IconImage> EwmhApplicationSource::application_icon(uint32_t pid) {
  auto x = windows();
  if (!x) return std::nullopt;
  std::vector<X11WindowFacts> facts = (*x)->window_facts((*x)->client_windows());
  // Windows of the task list first: their icon is the application's.
  std::stable_partition(facts.begin(), facts.end(), [](const X11WindowFacts& f) { return f.normal && !f.skip_taskbar; });
  for (const X11WindowFacts& f : facts) {
    if (f.pid != pid) continue;
    if (auto icon = (*x)->window_icon(f.window)) return icon;
  }
  return std::nullopt;
}

std::optional<uint64_t> EwmhApplicationSource::process_start_time(uint32_t pid) {
  return read_process_start_time(proc_dir_, pid);
}

uint32_t EwmhApplicationSource::own_pid() { return uint32_t(::getpid()); }

std::optional<std::string> EwmhApplicationSource::display_name(const X11WindowFacts& window) {
  if (auto name = desktop_entry_name(window)) return name;
  if (window.pid) return process_name(*window.pid);
  return std::nullopt;
}

std::optional<std::string> EwmhApplicationSource::desktop_entry_name(const X11WindowFacts& window) {
  if (window.wm_instance.empty() && window.wm_class.empty()) return std::nullopt;
  const std::string key = window.wm_instance + '\0' + window.wm_class;
  {
    std::lock_guard lock(mutex_);
    if (auto it = entry_names_.find(key); it != entry_names_.end()) return it->second;
  }
  std::optional<std::string> name;
  // An entry that names the window class (StartupWMClass) wins.
  GList* all = g_app_info_get_all();
  for (GList* l = all; l && !name; l = l->next) {
    if (!G_IS_DESKTOP_APP_INFO(l->data)) continue;
    const char* wm = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(l->data));
    if (wm && (window.wm_class == wm || window.wm_instance == wm)) name = app_info_name(G_APP_INFO(l->data));
  }
  g_list_free_full(all, g_object_unref);
  // Else an entry whose file is named after the class or the instance.
  for (const std::string& base : {window.wm_class, lower(window.wm_class), window.wm_instance, lower(window.wm_instance)}) {
    if (name || base.empty() || base.find('/') != std::string::npos) continue;
    const std::string id = base + ".desktop";
    if (GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str())) {
      name = app_info_name(G_APP_INFO(info));
      g_object_unref(info);
    }
  }
  std::lock_guard lock(mutex_);
  if (entry_names_.size() >= kEntryNameCapacity) entry_names_.clear();
  entry_names_.emplace(key, name);
  return name;
}

std::optional<std::string> EwmhApplicationSource::process_name(uint32_t pid) {
  const std::string base = proc_dir_ + "/" + std::to_string(pid);
  // The program name the process was started with, else the kernel's (cut to 15 bytes) name.
  std::string cmdline = read_small_file(base + "/cmdline");
  std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
  if (auto slash = argv0.rfind('/'); slash != std::string::npos) argv0 = argv0.substr(slash + 1);
  if (!argv0.empty()) return argv0;
  std::string comm = read_small_file(base + "/comm");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
  if (comm.empty()) return std::nullopt;
  return comm;
}

}  // namespace pexalo::linux_platform
