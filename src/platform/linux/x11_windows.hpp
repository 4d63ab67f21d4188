#pragma once
// The X server's top-level windows as the window manager describes them (EWMH), over a private
// xcb connection. Also used by the screenshot side to find an application's window.
//
// API (namespace pexalo::linux_platform):
//   auto desk = X11Windows::connect();            // $DISPLAY; error text when it cannot be opened
//   desk->client_windows()                       // managed top-levels, oldest first
//   desk->active_window()                        // the window in front, or nullopt
//   desk->window_facts(w) / window_facts(ws)     // pid, type, skip-taskbar, WM_CLASS, viewable
//   desk->first_mapped_window_of_pid(pid)        // the pid's first viewable top-level, or nullopt
//   desk->window_icon(w)                         // _NET_WM_ICON in the size closest to 32 x 32
//   desk->broken()                               // the X server went away: connect again
//   first_mapped_window_of_pid(pid)              // the same on a connection of its own
//
// Client windows are _NET_CLIENT_LIST in its order (mapping order); without a window manager
// that publishes it, the root's children that carry _NET_WM_PID, bottom to top. A window's
// process id is reported only when the window belongs to this machine (WM_CLIENT_MACHINE, where
// set, equals this host's name): another machine's process id names nothing here.
//
// Thread safety: one object may be used from any number of threads at once (xcb is thread-safe;
// every request checks its own reply, and a window that vanished midway reads as absent).
// Windows are X ids (xcb_window_t, the same values as Xlib's Window).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/applications.hpp"

struct xcb_connection_t;

namespace pexalo::linux_platform {

struct X11WindowFacts {
  uint32_t window = 0;
  std::optional<uint32_t> pid;  // _NET_WM_PID of a window of this machine
  bool normal = true;           // _NET_WM_WINDOW_TYPE is NORMAL, or unset
  bool skip_taskbar = false;    // _NET_WM_STATE holds _NET_WM_STATE_SKIP_TASKBAR
  bool viewable = false;        // mapped, and all its ancestors are
  std::string wm_instance;      // WM_CLASS, first string
  std::string wm_class;         // WM_CLASS, second string
};

class X11Windows {
 public:
  static std::expected<std::unique_ptr<X11Windows>, std::string> connect(const char* display = nullptr);
  ~X11Windows();
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  std::vector<uint32_t> client_windows();
  std::optional<uint32_t> active_window();
  X11WindowFacts window_facts(uint32_t window);
  // The same for many windows, with the requests sent together (one round trip's wait).
  std::vector<X11WindowFacts> window_facts(const std::vector<uint32_t>& windows);
  std::optional<uint32_t> first_mapped_window_of_pid(uint32_t pid);
  std::optional<IconImage> window_icon(uint32_t window);
  // The connection broke (the X server went away); every answer is empty from then on.
  bool broken() const;

 private:
  X11Windows(xcb_connection_t* connection, uint32_t root);
  struct Atoms;
  xcb_connection_t* connection_;
  uint32_t root_;
  std::unique_ptr<Atoms> atoms_;
  std::string host_name_;
};

// first_mapped_window_of_pid on a connection to $DISPLAY opened for the call.
std::expected<std::optional<uint32_t>, std::string> first_mapped_window_of_pid(uint32_t pid);

}  // namespace pexalo::linux_platform
