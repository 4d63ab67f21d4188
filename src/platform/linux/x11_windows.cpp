#include "platform/linux/x11_windows.hpp"

#include <unistd.h>
#include <xcb/xcb.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace pexalo::linux_platform {

namespace {

// Property sizes read at most, in 32-bit units.
constexpr uint32_t kListLength = 1u << 16;  // _NET_CLIENT_LIST, _NET_WM_STATE, WM_CLASS
constexpr uint32_t kIconLength = 1u << 20;  // _NET_WM_ICON: 4 MiB

template <class T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

XcbReply<xcb_get_property_reply_t> property_reply(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
  std::free(error);
  if (reply && reply->type == XCB_ATOM_NONE) reply.reset();
  return reply;
}

std::vector<uint32_t> cardinals(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 32) return {};
  const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
  const int bytes = xcb_get_property_value_length(reply);
  return std::vector<uint32_t>(data, data + bytes / 4);
}

std::string bytes_of(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                     size_t(xcb_get_property_value_length(reply)));
}

std::string this_host() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

struct X11Windows::Atoms {
  xcb_atom_t client_list = XCB_ATOM_NONE;
  xcb_atom_t active_window = XCB_ATOM_NONE;
  xcb_atom_t wm_pid = XCB_ATOM_NONE;
  xcb_atom_t window_type = XCB_ATOM_NONE;
  xcb_atom_t type_normal = XCB_ATOM_NONE;
  xcb_atom_t state = XCB_ATOM_NONE;
  xcb_atom_t skip_taskbar = XCB_ATOM_NONE;
  xcb_atom_t icon = XCB_ATOM_NONE;
};

std::expected<std::unique_ptr<X11Windows>, std::string> X11Windows::connect(const char* display) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(display, &screen);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    const char* shown = display ? display : std::getenv("DISPLAY");
    return std::unexpected(std::string("cannot open the X display ") + (shown ? shown : "(DISPLAY is not set)"));
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return std::unexpected(std::string("the X display has no screen"));
  }
  return std::unique_ptr<X11Windows>(new X11Windows(c, it.data->root));
}

X11Windows::X11Windows(xcb_connection_t* connection, uint32_t root)
    : connection_(connection), root_(root), atoms_(std::make_unique<Atoms>()), host_name_(this_host()) {
  const std::pair<const char*, xcb_atom_t*> names[] = {
      {"_NET_CLIENT_LIST", &atoms_->client_list},
      {"_NET_ACTIVE_WINDOW", &atoms_->active_window},
      {"_NET_WM_PID", &atoms_->wm_pid},
      {"_NET_WM_WINDOW_TYPE", &atoms_->window_type},
      {"_NET_WM_WINDOW_TYPE_NORMAL", &atoms_->type_normal},
      {"_NET_WM_STATE", &atoms_->state},
      {"_NET_WM_STATE_SKIP_TASKBAR", &atoms_->skip_taskbar},
      {"_NET_WM_ICON", &atoms_->icon},
  };
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (const auto& [name, atom] : names) {
    cookies.push_back(xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name));
  }
  for (size_t i = 0; i < cookies.size(); ++i) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], &error));
    std::free(error);
    if (reply) *names[i].second = reply->atom;
  }
}

X11Windows::~X11Windows() { xcb_disconnect(connection_); }

bool X11Windows::broken() const { return xcb_connection_has_error(connection_) != 0; }

std::vector<uint32_t> X11Windows::client_windows() {
  auto list = property_reply(connection_, xcb_get_property(connection_, 0, root_, atoms_->client_list,
                                                           XCB_ATOM_WINDOW, 0, kListLength));
  if (list) return cardinals(list.get());
  // No window manager publishes the list: the root's children that name their process.
  xcb_generic_error_t* error = nullptr;
  XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), &error));
  std::free(error);
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  std::vector<xcb_get_property_cookie_t> cookies;
  for (int i = 0; i < count; ++i) {
    cookies.push_back(xcb_get_property(connection_, 0, children[i], atoms_->wm_pid, XCB_ATOM_CARDINAL, 0, 1));
  }
  std::vector<uint32_t> out;
  for (int i = 0; i < count; ++i) {
    if (!cardinals(property_reply(connection_, cookies[size_t(i)]).get()).empty()) out.push_back(children[i]);
  }
  return out;
}

std::optional<uint32_t> X11Windows::active_window() {
  auto reply = property_reply(connection_, xcb_get_property(connection_, 0, root_, atoms_->active_window,
                                                            XCB_ATOM_WINDOW, 0, 1));
  auto values = cardinals(reply.get());
  if (values.empty() || values[0] == XCB_WINDOW_NONE) return std::nullopt;
  return values[0];
}

X11WindowFacts X11Windows::window_facts(uint32_t window) { return window_facts(std::vector<uint32_t>{window})[0]; }

std::vector<X11WindowFacts> X11Windows::window_facts(const std::vector<uint32_t>& windows) {
  struct Cookies {
    xcb_get_property_cookie_t pid, type, state, wm_class, machine;
    xcb_get_window_attributes_cookie_t attributes;
  };
  std::vector<Cookies> cookies;
  cookies.reserve(windows.size());
  for (uint32_t w : windows) {
    cookies.push_back(Cookies{
        xcb_get_property(connection_, 0, w, atoms_->wm_pid, XCB_ATOM_CARDINAL, 0, 1),
        xcb_get_property(connection_, 0, w, atoms_->window_type, XCB_ATOM_ATOM, 0, kListLength),
        xcb_get_property(connection_, 0, w, atoms_->state, XCB_ATOM_ATOM, 0, kListLength),
        xcb_get_property(connection_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kListLength),
        xcb_get_property(connection_, 0, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_ANY, 0, kListLength),
        xcb_get_window_attributes(connection_, w),
    });
  }
  std::vector<X11WindowFacts> out;
  out.reserve(windows.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    X11WindowFacts f;
    f.window = windows[i];
    auto pid = cardinals(property_reply(connection_, cookies[i].pid).get());
    auto types = cardinals(property_reply(connection_, cookies[i].type).get());
    auto states = cardinals(property_reply(connection_, cookies[i].state).get());
    const std::string wm_class = bytes_of(property_reply(connection_, cookies[i].wm_class).get());
    std::string machine = bytes_of(property_reply(connection_, cookies[i].machine).get());
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, cookies[i].attributes, &error));
    std::free(error);

    if (auto nul = machine.find('\0'); nul != std::string::npos) machine.resize(nul);
    const bool local = machine.empty() || host_name_.empty() || machine == host_name_;
    if (!pid.empty() && pid[0] > 0 && local) f.pid = pid[0];
    // The first type the window names is the one it prefers; none means a normal window.
    f.normal = types.empty() || types[0] == atoms_->type_normal;
    for (uint32_t s : states) f.skip_taskbar = f.skip_taskbar || s == atoms_->skip_taskbar;
    f.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const size_t nul = wm_class.find('\0');
    f.wm_instance = wm_class.substr(0, nul);
    if (nul != std::string::npos) {
      std::string rest = wm_class.substr(nul + 1);
      if (auto end = rest.find('\0'); end != std::string::npos) rest.resize(end);
      f.wm_class = rest;
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::optional<uint32_t> X11Windows::first_mapped_window_of_pid(uint32_t pid) {
  for (const X11WindowFacts& f : window_facts(client_windows())) {
    if (f.pid == pid && f.viewable) return f.window;
  }
  return std::nullopt;
}

std::optional<IconImage> X11Windows::window_icon(uint32_t window) {
  auto reply = property_reply(connection_, xcb_get_property(connection_, 0, window, atoms_->icon,
                                                            XCB_ATOM_CARDINAL, 0, kIconLength));
  const std::vector<uint32_t> data = cardinals(reply.get());
  // Entries: width, height, then width * height pixels; several sizes may follow each other.
  size_t best = SIZE_MAX;
  uint64_t best_area = 0;
  bool best_fits = false;
  for (size_t at = 0; at + 2 <= data.size();) {
    const uint64_t w = data[at], h = data[at + 1];
    const uint64_t area = w * h;
    if (w == 0 || h == 0 || area > data.size() - at - 2) break;
    const bool fits = w >= 32 && h >= 32;
    // The smallest of at least 32 x 32; without one, the largest.
    if (best == SIZE_MAX || (fits && (!best_fits || area < best_area)) || (!fits && !best_fits && area > best_area)) {
      best = at;
      best_area = area;
      best_fits = fits;
    }
    at += 2 + area;
  }
  if (best == SIZE_MAX) return std::nullopt;
  IconImage image{data[best], data[best + 1], {}};
  image.argb.assign(data.begin() + long(best) + 2, data.begin() + long(best) + 2 + long(best_area));
  return image;
}

std::expected<std::optional<uint32_t>, std::string> first_mapped_window_of_pid(uint32_t pid) {
  auto desk = X11Windows::connect();
  if (!desk) return std::unexpected(desk.error());
  return (*desk)->first_mapped_window_of_pid(pid);
}

}  // namespace pexalo::linux_platform
