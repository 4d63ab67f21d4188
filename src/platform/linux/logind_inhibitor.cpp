/*
 * Keeps logind locks as open file descriptors, stored under numbers that callers use to give them
 * back. acquire() connects, sends the Inhibit call, takes the descriptor out of the answer and
 * stores it once all steps have succeeded; on failure it returns the GLib message as text.
 * release() and the destructor close what is stored.
 */
#include "platform/linux/logind_inhibitor.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <memory>

#include "build_config.hpp"

namespace pexalo {

namespace {

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct GVariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};

// Returns a copy, so the text outlives the GError it came from.
std::string error_text(GError* e) { return e && e->message ? std::string(e->message) : std::string("unknown error"); }

}  // namespace

LogindInhibitor::LogindInhibitor(std::optional<std::string> bus_address, std::chrono::milliseconds call_timeout)
    : bus_address_(std::move(bus_address)), call_timeout_(call_timeout) {}

LogindInhibitor::~LogindInhibitor() {
  std::lock_guard lock(mutex_);
  for (const auto& [id, fd] : fds_) ::close(fd);
  fds_.clear();
}

std::expected<uint32_t, std::string> LogindInhibitor::acquire(std::string_view reason) {
  GError* raw_error = nullptr;
  std::unique_ptr<GDBusConnection, GObjectUnref> bus;
  // A connection made from an address does not authenticate or register with a bus by itself,
  // hence the two flags; g_bus_get_sync does both.
  if (bus_address_) {
    bus.reset(g_dbus_connection_new_for_address_sync(
        bus_address_->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
  } else {
    bus.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw_error));
  }
  std::unique_ptr<GError, GErrorFree> error(raw_error);
  if (!bus) return std::unexpected("System bus unavailable: " + error_text(error.get()));

  const std::string why(reason);
  GUnixFDList* raw_fds = nullptr;
  // GLib expects a null error pointer at the start of each call; the earlier error, if any,
  // already belongs to `error`.
  raw_error = nullptr;
  std::unique_ptr<GVariant, GVariantUnref> reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "idle:sleep", build::kProductName, why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(call_timeout_.count()), nullptr, &raw_fds, nullptr,
      &raw_error));
  std::unique_ptr<GUnixFDList, GObjectUnref> fds(raw_fds);
  error.reset(raw_error);
  if (!reply) return std::unexpected("logind inhibitor refused: " + error_text(error.get()));

  // The "h" value is a position in the descriptor list, not a descriptor: with one entry in the
  // list, only 0 passes the check below.
  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  if (!fds || index < 0 || index >= g_unix_fd_list_get_length(fds.get())) {
    return std::unexpected(std::string("logind inhibitor refused: no lock descriptor in the answer"));
  }
  raw_error = nullptr;
  const int fd = g_unix_fd_list_get(fds.get(), index, &raw_error);  // a duplicate we own
  error.reset(raw_error);
  if (fd < 0) return std::unexpected("logind inhibitor refused: " + error_text(error.get()));

  std::lock_guard lock(mutex_);
  const uint32_t id = next_id_++;
  fds_[id] = fd;
  return id;
}

void LogindInhibitor::release(uint32_t id) {
  // The entry leaves the map under the lock before the close, so two releases of one id close the
  // descriptor once; a second close could hit an unrelated file that got the same number. Unknown
  // ids are ignored.
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    auto it = fds_.find(id);
    if (it == fds_.end()) return;
    fd = it->second;
    fds_.erase(it);
  }
  ::close(fd);
}

size_t LogindInhibitor::held() const {
  std::lock_guard lock(mutex_);
  return fds_.size();
}

}  // namespace pexalo
