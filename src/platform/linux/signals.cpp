/*
 * Turns SIGTERM and SIGHUP into main-loop callbacks, each with its own copy of the quit handler
 * and the signal's name as the reason.
 */
#include "platform/linux/signals.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <memory>
#include <string>

namespace pexalo::linux_platform {
namespace {

struct SignalRoute {
  SystemQuitHandler handler;
  std::string reason;
};

// Runs from the main loop, not in a signal context, so the handler may allocate and lock. Staying
// installed lets a repeated signal arrive too.
gboolean on_signal(gpointer data) {
  auto* route = static_cast<SignalRoute*>(data);
  if (route->handler) route->handler(route->reason);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void install_quit_signals(SystemQuitHandler on_quit) {
  const std::pair<int, const char*> signals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [number, name] : signals) {
    // Owned by the source, which lives as long as the process.
    auto* route = new SignalRoute{on_quit, name};
    g_unix_signal_add_full(G_PRIORITY_HIGH, number, on_signal, route,
                           [](gpointer data) { delete static_cast<SignalRoute*>(data); });
  }
}

}  // namespace pexalo::linux_platform
