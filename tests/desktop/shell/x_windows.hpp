#pragma once
// Top-level X windows as the X tools of the test environment report them (xwininfo, xprop,
// xdotool), for the desktop tests of the shell: size, whether the window is viewable, its name and
// the properties asked for.

#include <fmt/format.h>
#include <sys/types.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace pexalo::xtest {

// The standard output of `command` run by the shell (empty when it cannot be started).
inline std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

struct XWindow {
  std::string id;
  std::string name;  // WM_NAME, when asked for
  int width = 0;
  int height = 0;
  bool viewable = false;
  std::string properties;  // xprop's answer for the atoms asked for
};

// The window `id` (decimal or 0x hexadecimal) with the properties named by `atoms` (blank separated).
inline XWindow describe_window(const std::string& id, const std::string& atoms) {
  XWindow w;
  w.id = id;
  w.properties = run_command(fmt::format("xprop -id {} {}", id, atoms));
  const std::string info = run_command(fmt::format("xwininfo -id {}", id));
  std::smatch m;
  if (std::regex_search(info, m, std::regex("Width: (\\d+)"))) w.width = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex("Height: (\\d+)"))) w.height = std::stoi(m[1]);
  w.viewable = info.find("IsViewable") != std::string::npos;
  if (std::regex_search(w.properties, m, std::regex("WM_NAME\\(\\w+\\) = \"([^\"]*)\""))) w.name = m[1];
  return w;
}

inline XWindow describe_window(unsigned long xid, const std::string& atoms) {
  return describe_window(std::to_string(xid), atoms);
}

// The top-level windows of process `pid`: those that carry its process id and a window type, with
// their name, type and size hints.
inline std::vector<XWindow> windows_of_process(pid_t pid) {
  std::vector<XWindow> out;
  std::istringstream ids(run_command(fmt::format("xdotool search --pid {} 2>/dev/null", pid)));
  for (std::string id; std::getline(ids, id);) {
    if (id.empty()) continue;
    XWindow w = describe_window(id, "WM_NAME _NET_WM_WINDOW_TYPE WM_NORMAL_HINTS");
    if (w.properties.find("_NET_WM_WINDOW_TYPE_") == std::string::npos) continue;
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace pexalo::xtest
