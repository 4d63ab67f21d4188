#pragma once
// Driving the GTK main loop from a desktop test: runs pending main-loop work until a condition
// holds, and names a realised window's X window.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <thread>

// From <gdk/gdkx.h>, whose X11 macros clash with the test framework.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace pexalo::xtest {

// Runs the main loop's pending work until `done` answers true (true) or `timeout` passes (false).
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The X window of a realised GTK window; 0 before it is realised.
inline unsigned long xid_of(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_x11_window_get_xid(gdk) : 0;
}

}  // namespace pexalo::xtest
