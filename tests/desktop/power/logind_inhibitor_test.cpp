// The logind inhibitor against the private session bus of the test environment: a stand-in
// "org.freedesktop.login1" service hands out the lock descriptor the way logind does (one end of a
// pipe; the lock holds while any copy of it stays open), and the paths without logind.

#include "platform/linux/logind_inhibitor.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace pexalo {
namespace {

using namespace std::chrono_literals;

constexpr const char* kManagerXml =
    "<node><interface name='org.freedesktop.login1.Manager'><method name='Inhibit'>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='h' direction='out'/></method></interface></node>";

const char* session_bus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS"); }

// Owns "org.freedesktop.login1" on the session bus and answers Inhibit on its own thread.
class StandInLogind {
 public:
  struct Call {
    std::string what, who, why, mode;
    int lock_read_end = -1;  // sees end of file once every copy of the lock is closed
  };

  // Returns once run() has claimed the name or given up, so a test can acquire a lock straight
  // away. After 10 seconds the wait ends regardless and ready() tells the outcome.
  StandInLogind() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 10s, [this] { return ready_; });
  }
  // Joins before going through calls_: after that on_call can add no entry, so the list is read
  // without the mutex and no read end is left open. loop_ is null when the bus connection failed,
  // since run() then returns by itself.
  ~StandInLogind() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
    for (auto& c : calls_) ::close(c.lock_read_end);
  }
  bool ready() const { return owned_; }
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<StandInLogind*>(self_ptr);
    const gchar *what, *who, *why, *mode;
    // The & formats borrow the strings from params; the push_back below copies them, so nothing
    // points into the message later.
    g_variant_get(params, "(&s&s&s&s)", &what, &who, &why, &mode);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.example.Failed", "pipe");
      return;
    }
    {
      // Recorded before the reply goes out, so a client whose acquire has returned already finds
      // its call in calls().
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back({what, who, why, mode, ends[0]});
    }
    GUnixFDList* list = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the write end
    // The 0 is an index into the descriptor list, not a descriptor. The message holds its own
    // reference to the list, so once it has been sent and ours is dropped, the client's copy of
    // the write end is the last one.
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
    g_object_unref(list);
  }

  void run() {
    GMainContext* context = g_main_context_new();
    // GDBus dispatches a registered object's calls in the context that was the thread's default at
    // registration, so this push is what brings on_call to this thread's loop.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        session_bus(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kManagerXml, nullptr);
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/login1", info->interfaces[0], &vtable, this, nullptr,
                                        nullptr);
      // The object is registered before the name is requested, so whoever sees the name also finds
      // the object.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.login1", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        // The bus answers 1 to the new primary owner. With another owner present and queuing
        // declined it answers 3, and ready() stays false.
        owned_ = result == 1;
        g_variant_unref(reply);
      }
      loop_ = g_main_loop_new(context, FALSE);
      {
        // owned_ and loop_ are written before ready_ is set under the mutex, so the constructor's
        // thread sees both once its wait ends.
        std::lock_guard lock(mutex_);
        ready_ = true;
      }
      cv_.notify_all();
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
      g_dbus_node_info_unref(info);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    } else {
      std::lock_guard lock(mutex_);
      ready_ = true;
      cv_.notify_all();
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  bool owned_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;
  std::vector<Call> calls_;
};

// True once the lock's descriptor has been closed everywhere (the pipe reports hang-up).
bool lock_released(int read_end, std::chrono::milliseconds wait) {
  // Nothing is ever written to the pipe, so poll wakes only for the hang-up. An answer of false
  // costs the whole wait, which is why checks that a lock still holds use 100 or 200 ms and checks
  // for a release allow 5 seconds.
  pollfd p{read_end, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) == 1 && (p.revents & POLLHUP);
}

TEST(LogindInhibitor, HoldsTheLockUntilReleased) {
  ASSERT_NE(session_bus(), nullptr) << "run under scripts/test-env";
  StandInLogind logind;
  ASSERT_TRUE(logind.ready());
  LogindInhibitor inhibitor{std::string(session_bus())};

  auto first = inhibitor.acquire("Pexalo audio recording in progress");
  ASSERT_TRUE(first.has_value()) << first.error();
  auto second = inhibitor.acquire("second");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE(*first, *second);
  EXPECT_EQ(inhibitor.held(), 2u);

  const auto calls = logind.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "idle:sleep");
  EXPECT_EQ(calls[0].who, "Pexalo");
  EXPECT_EQ(calls[0].why, "Pexalo audio recording in progress");
  EXPECT_EQ(calls[0].mode, "block");

  EXPECT_FALSE(lock_released(calls[0].lock_read_end, 200ms));
  inhibitor.release(*first);
  EXPECT_TRUE(lock_released(calls[0].lock_read_end, 5000ms));
  // Releasing the first lock must leave the second alone, since each has its own pipe.
  EXPECT_FALSE(lock_released(calls[1].lock_read_end, 100ms));
  inhibitor.release(*first);  // unknown by now: ignored
  EXPECT_EQ(inhibitor.held(), 1u);
}

TEST(LogindInhibitor, ClosingTheInhibitorReleasesWhatItHolds) {
  ASSERT_NE(session_bus(), nullptr) << "run under scripts/test-env";
  StandInLogind logind;
  ASSERT_TRUE(logind.ready());
  auto inhibitor = std::make_unique<LogindInhibitor>(std::string(session_bus()));
  ASSERT_TRUE(inhibitor->acquire("r").has_value());
  inhibitor.reset();
  EXPECT_TRUE(lock_released(logind.calls().at(0).lock_read_end, 5000ms));
}

TEST(LogindInhibitor, WithoutLogindOrBusAcquireFailsQuickly) {
  ASSERT_NE(session_bus(), nullptr) << "run under scripts/test-env";
  struct Case {
    std::optional<std::string> address;
    std::string error_start;
  };
  std::vector<Case> cases = {
      {std::string(session_bus()), "logind inhibitor refused: "},  // a bus without logind on it
      {std::string("unix:path=/nonexistent/pexalo-bus"), "System bus unavailable: "},
  };
  // No address means the real system bus. That case is added only where no such bus exists;
  // elsewhere acquire could reach the machine's own logind and succeed.
  if (!std::getenv("DBUS_SYSTEM_BUS_ADDRESS") && !std::filesystem::exists("/run/dbus/system_bus_socket")) {
    cases.push_back({std::nullopt, "System bus unavailable: "});
  }
  for (const auto& c : cases) {
    LogindInhibitor inhibitor(c.address);
    const auto started = std::chrono::steady_clock::now();
    auto r = inhibitor.acquire("r");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ASSERT_FALSE(r.has_value());
    // Only the start is compared, because the rest of the text depends on the bus library.
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
    EXPECT_EQ(inhibitor.held(), 0u);
  }
}

}  // namespace
}  // namespace pexalo
