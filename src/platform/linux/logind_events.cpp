/*
 * Turns two login manager signals into the two callbacks given at construction. start() takes a
 * system bus connection and subscribes one static function to both signals, with this object as
 * its data; that function unpacks the flag and hands it to deliver(), which picks the callback.
 * The subscriptions hold a bare pointer to the object, so the destructor cancels them before it
 * drops its bus reference.
 */
#include "platform/linux/logind_events.hpp"

#include <gio/gio.h>

#include "base/log.hpp"

namespace pexalo::linux_platform {
namespace {

constexpr std::string_view kTarget = "pexalo::platform::logind";

void on_manager_signal(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                       const gchar* /*interface*/, const gchar* signal, GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  // g_variant_get writes a gboolean, which is an int, so a C++ bool would be too small here.
  gboolean active = FALSE;
  g_variant_get(parameters, "(b)", &active);
  static_cast<LogindEvents*>(data)->deliver(signal, active != FALSE);
}

}  // namespace

LogindEvents::LogindEvents(std::function<void(std::string_view reason)> on_shutdown, std::function<void()> on_wake)
    : on_shutdown_(std::move(on_shutdown)), on_wake_(std::move(on_wake)) {}

LogindEvents::~LogindEvents() {
  if (bus_) {
    if (shutdown_id_) g_dbus_connection_signal_unsubscribe(bus_, shutdown_id_);
    if (sleep_id_) g_dbus_connection_signal_unsubscribe(bus_, sleep_id_);
    g_object_unref(bus_);
  }
}

bool LogindEvents::start() {
  // A second call must not subscribe again: the new ids would overwrite the old ones, which could
  // then no longer be cancelled. After a failure bus_ is still null, so start() can be retried.
  if (bus_) return true;
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus_) {
    log_info(kTarget, "System bus not reachable, no shutdown or wake notices: {}", error ? error->message : "unknown");
    if (error) g_error_free(error);
    return false;
  }
  // Signals arrive on the thread-default main context of this call: the main loop.
  for (auto [name, id] : {std::pair{"PrepareForShutdown", &shutdown_id_}, std::pair{"PrepareForSleep", &sleep_id_}}) {
    *id = g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.login1", "org.freedesktop.login1.Manager", name,
                                             "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                             on_manager_signal, this, nullptr);
  }
  return true;
}

void LogindEvents::deliver(std::string_view signal, bool active) {
  if (signal == "PrepareForShutdown" && active) {
    if (on_shutdown_) on_shutdown_("PrepareForShutdown");
  } else if (signal == "PrepareForSleep" && !active) {
    if (on_wake_) on_wake_();
  }
}

}  // namespace pexalo::linux_platform
