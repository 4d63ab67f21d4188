/*
 * Reads another process's user interface through the AT-SPI D-Bus interfaces. AtspiAccessibility
 * connects to the accessibility bus, finds the bus name owned by a process id, and returns an
 * AtspiApplication for it. That object and its elements share one Session, which holds the
 * connection, a deadline and a flag set once a call times out, so a stuck application costs one
 * time-out instead of one per read. Elements are just object paths that ask the application on
 * demand; role and states are kept after the first read. Failed reads come back as null, nullopt
 * or empty values, not as errors.
 */
#include "platform/linux/atspi_accessibility.hpp"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace pexalo::linux_platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
// The path an application answers where there is no object; children_of drops it.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr int kMaxValueChars = 4000;
// The focus search: depth and element count.
constexpr int kFocusDepth = 20;
// Counts visited elements, hidden ones included, so a very wide tree ends the search as surely as
// a deep one.
constexpr int kFocusNodes = 1500;

// Releases one reference. unique_ptr skips the deleter for null, so an empty Variant needs no
// special care.
struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// Takes over the reference the caller holds and adds none, so pass only a connection whose
// reference is yours to give up.
std::shared_ptr<GDBusConnection> share(GDBusConnection* c) {
  return std::shared_ptr<GDBusConnection>(c, [](GDBusConnection* p) { g_object_unref(p); });
}

// The shared session bus connection (GLib's), or null.
std::shared_ptr<GDBusConnection> session_bus() {
  GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return c ? share(c) : nullptr;
}

// Blocks for the reply, at most timeout_ms, and answers null on any error, including a reply whose
// type is not reply_type. Callers can therefore unpack a non-null reply with that format
// unchecked. A floating `args` is consumed by the call. The default flag keeps a request from
// launching the service it is addressed to; pass G_DBUS_CALL_FLAGS_NONE where starting it is
// wanted.
Variant call(GDBusConnection* bus, const char* dest, const char* path, const char* iface, const char* method,
             GVariant* args, const char* reply_type, int timeout_ms, bool* timed_out = nullptr,
             GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NO_AUTO_START) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, dest, path, iface, method, args,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, flags, timeout_ms,
                                                nullptr, &error);
  if (error) {
    // Only a time-out is reported apart: an error such as an interface the object lacks says
    // nothing about whether the application still responds.
    if (timed_out && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) *timed_out = true;
    g_error_free(error);
  }
  return Variant(reply);
}

// Text with every object replacement character (an embedded object's place holder) dropped.
std::string without_object_marks(std::string text) {
  static const std::string mark = "\xEF\xBF\xBC";
  for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, mark.size());
  return text;
}

// The state set of GetState: two 32-bit words.
struct States {
  // The first word fills bits 0 to 31 and the second bits 32 to 63, so state 35 is bit 3 of the
  // second word.
  uint64_t bits = 0;
  bool has(AtspiStateType s) const { return (bits >> unsigned(s)) & 1; }
};

// One capture's reads of one application: its bus name, the time-out of each call, and the point
// after which nothing more is read.
struct Session {
  std::shared_ptr<GDBusConnection> bus;
  std::string name;
  int timeout_ms;
  // Checked before a call starts, not during it, so the last call may run past this point by up to
  // timeout_ms.
  Clock::time_point deadline;
  std::atomic<bool> hung{false};

  Variant call(const std::string& path, const char* iface, const char* method, GVariant* args, const char* type) {
    if (hung || Clock::now() >= deadline) {
      // `args` arrives floating and no D-Bus call will consume it here; sinking and then releasing
      // it frees it.
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return nullptr;
    }
    bool timed_out = false;
    // Qualified because this member, also named call, hides the free function.
    Variant reply = pexalo::linux_platform::call(bus.get(), name.c_str(), path.c_str(), iface, method, args, type,
                                                 timeout_ms, &timed_out);
    if (timed_out) hung = true;
    return reply;
  }
  // The reply wraps the value in a variant; this returns the inner value with its own reference,
  // so it outlives the reply. Its type is whatever the application sent, so callers check it
  // before reading.
  Variant property(const std::string& path, const char* iface, const char* prop) {
    Variant v = call(path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, prop), "(v)");
    if (!v) return nullptr;
    GVariant* inner = nullptr;
    g_variant_get(v.get(), "(v)", &inner);
    return Variant(inner);
  }
};

class AtspiElement;
// Declared ahead because children() calls it, while its body needs the complete AtspiElement.
std::vector<std::shared_ptr<AtspiElement>> children_of(const std::shared_ptr<Session>& s, const std::string& path);

class AtspiElement final : public AccessibleElement {
 public:
  AtspiElement(std::shared_ptr<Session> session, std::string bus_name, std::string path)
      : session_(std::move(session)), bus_name_(std::move(bus_name)), path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // Read once and kept, also when the read failed and gave None. The text methods ask for it
  // first, so caching saves them repeated requests.
  AccessibleRole role() override {
    if (!role_) role_ = read_role();
    return *role_;
  }

  // A failed GetState is kept as an empty set, so has() then answers false for every state and the
  // element counts as not showing.
  States states() {
    if (!states_) {
      States s;
      if (Variant v = session_->call(path_, kAccessible, "GetState", nullptr, "(au)")) {
        GVariantIter* it = nullptr;
        g_variant_get(v.get(), "(au)", &it);
        guint32 word = 0;
        // Stopping at two words keeps the shift below 64, the width of `bits`.
        for (unsigned i = 0; i < 2 && g_variant_iter_next(it, "u", &word); ++i) s.bits |= uint64_t(word) << (32 * i);
        g_variant_iter_free(it);
      }
      states_ = s;
    }
    return *states_;
  }

  std::optional<std::string> value() override {
    if (role() == AccessibleRole::Password) return std::nullopt;
    Variant count = session_->property(path_, kText, "CharacterCount");
    if (!count || !g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
    // A field of 5000 characters is read as its first 4000. Zero or a negative count means no
    // value.
    const int n = std::min(g_variant_get_int32(count.get()), kMaxValueChars);
    if (n <= 0) return std::nullopt;
    return text_between(0, n);
  }

  std::optional<std::string> description() override {
    if (role() == AccessibleRole::Password) return std::nullopt;
    // The name wins; the description is used only when the name is missing or empty.
    for (const char* prop : {"Name", "Description"}) {
      Variant v = session_->property(path_, kAccessible, prop);
      if (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING)) {
        std::string text = g_variant_get_string(v.get(), nullptr);
        if (!text.empty()) return text;
      }
    }
    return std::nullopt;
  }

  std::vector<std::shared_ptr<AccessibleElement>> children() override {
    auto kids = children_of(session_, path_);
    return std::vector<std::shared_ptr<AccessibleElement>>(kids.begin(), kids.end());
  }

  std::optional<std::string> selected_text() override {
    if (role() == AccessibleRole::Password) return std::nullopt;
    Variant n = session_->call(path_, kText, "GetNSelections", nullptr, "(i)");
    if (!n) return std::nullopt;
    gint32 count = 0;
    g_variant_get(n.get(), "(i)", &count);
    if (count <= 0) return std::nullopt;
    // Only the first selection, index 0, is read even when the element reports several.
    Variant range = session_->call(path_, kText, "GetSelection", g_variant_new("(i)", 0), "(ii)");
    if (!range) return std::nullopt;
    gint32 start = 0, end = 0;
    g_variant_get(range.get(), "(ii)", &start, &end);
    if (start < 0 || end <= start) return std::nullopt;
    // Keeps the start and cuts the tail to kMaxSelectionChars. The sum is made in 64 bits because
    // a start near the int32 limit would overflow.
    end = int(std::min<int64_t>(end, int64_t(start) + int64_t(kMaxSelectionChars)));
    return text_between(start, end);
  }

  std::shared_ptr<AccessibleElement> focused_descendant() override;

 private:
  // `end` is exclusive. Text that is empty once the object marks are gone counts as no text, so a
  // range holding only embedded objects gives nullopt.
  std::optional<std::string> text_between(int start, int end) {
    Variant v = session_->call(path_, kText, "GetText", g_variant_new("(ii)", start, end), "(s)");
    if (!v) return std::nullopt;
    const char* text = nullptr;
    g_variant_get(v.get(), "(&s)", &text);
    std::string out = without_object_marks(text ? text : "");
    if (out.empty()) return std::nullopt;
    return out;
  }

  // Looks for `wanted` anywhere inside the attribute's value, since xml-roles may list several
  // roles: "searchbox textbox" matches "searchbox". Each call fetches the attributes again.
  bool marked_as(const char* key, const char* wanted) {
    Variant v = session_->call(path_, kAccessible, "GetAttributes", nullptr, "(a{ss})");
    if (!v) return false;
    GVariantIter* it = nullptr;
    g_variant_get(v.get(), "(a{ss})", &it);
    const char* k = nullptr;
    const char* val = nullptr;
    bool found = false;
    while (g_variant_iter_next(it, "{&s&s}", &k, &val)) {
      if (std::string_view(k) == key && std::string_view(val).find(wanted) != std::string_view::npos) found = true;
    }
    g_variant_iter_free(it);
    return found;
  }

  AccessibleRole read_role() {
    Variant v = session_->call(path_, kAccessible, "GetRole", nullptr, "(u)");
    if (!v) return AccessibleRole::None;
    guint32 role = 0;
    g_variant_get(v.get(), "(u)", &role);
    switch (role) {
      case ATSPI_ROLE_DOCUMENT_WEB:
        return AccessibleRole::WebArea;
      case ATSPI_ROLE_HEADING:
        return AccessibleRole::Heading;
      case ATSPI_ROLE_LIST_ITEM:
        return AccessibleRole::ListItem;
      case ATSPI_ROLE_LABEL:
      case ATSPI_ROLE_STATIC:
      case ATSPI_ROLE_PARAGRAPH:
        return AccessibleRole::StaticText;
      case ATSPI_ROLE_PASSWORD_TEXT:
        return AccessibleRole::Password;
      // This role covers one-line and multi-line fields alike, so the state decides; without the
      // single-line state it is a TextArea.
      case ATSPI_ROLE_TEXT:
        return states().has(ATSPI_STATE_SINGLE_LINE) ? AccessibleRole::TextField : AccessibleRole::TextArea;
      case ATSPI_ROLE_ENTRY:
      case ATSPI_ROLE_EDITBAR:
        // Search is tested before url, and an entry with neither mark is a plain TextField.
        if (marked_as("text-input-type", "search") || marked_as("xml-roles", "searchbox")) {
          return AccessibleRole::SearchField;
        }
        if (marked_as("text-input-type", "url")) return AccessibleRole::UrlField;
        return AccessibleRole::TextField;
      default:
        return AccessibleRole::Other;
    }
  }

  std::shared_ptr<Session> session_;
  std::string bus_name_;
  std::string path_;
  std::optional<AccessibleRole> role_;
  std::optional<States> states_;
};

std::vector<std::shared_ptr<AtspiElement>> children_of(const std::shared_ptr<Session>& s, const std::string& path) {
  std::vector<std::shared_ptr<AtspiElement>> out;
  Variant v = s->call(path, kAccessible, "GetChildren", nullptr, "(a(so))");
  if (!v) return out;
  GVariantIter* it = nullptr;
  g_variant_get(v.get(), "(a(so))", &it);
  const char* name = nullptr;
  const char* child = nullptr;
  // `name` and `child` point into the reply `v`, which must stay alive through the loop; the new
  // element copies both.
  while (g_variant_iter_next(it, "(&s&o)", &name, &child)) {
    // Children live in the same application; another bus name is not followed.
    if (std::string_view(child) == kNullPath || s->name != name) continue;
    out.push_back(std::make_shared<AtspiElement>(s, name, child));
  }
  g_variant_iter_free(it);
  return out;
}

std::shared_ptr<AccessibleElement> AtspiElement::focused_descendant() {
  // Pre-order through shown elements: the focused one; else the first text element (not a
  // password) that holds a selection, since toolkits drop the focus state of inactive windows.
  std::shared_ptr<AtspiElement> with_selection;
  int visited = 0;
  std::vector<std::pair<std::shared_ptr<AtspiElement>, int>> stack;
  for (auto& c : children_of(session_, path_)) stack.emplace_back(std::move(c), kFocusDepth);
  // The stack pops from its end, so children go on reversed: A, B is stored as B, A and A is
  // visited first. The push of deeper children below does the same.
  std::reverse(stack.begin(), stack.end());
  // Past the session's deadline no request is sent, so the elements left read as not showing and
  // drain quickly. Whichever limit ends the loop, a selection found earlier is still returned.
  while (!stack.empty() && visited < kFocusNodes && !session_->hung) {
    auto [e, depth] = std::move(stack.back());
    stack.pop_back();
    ++visited;
    const States s = e->states();
    // Skips the whole subtree, as the children are never pushed.
    if (!s.has(ATSPI_STATE_SHOWING)) continue;
    if (s.has(ATSPI_STATE_FOCUSED)) return e;
    // Asked only until one candidate is found, because selected_text costs further round trips.
    // The walk goes on, since a focused element later in the tree still wins.
    if (!with_selection && s.has(ATSPI_STATE_SELECTABLE_TEXT) && e->role() != AccessibleRole::Password) {
      if (e->selected_text()) with_selection = e;
    }
    // Children of the window start at 20 and each level takes one off, so elements at 1 are
    // examined but not expanded.
    if (depth > 1) {
      auto kids = children_of(session_, e->path());
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(std::move(*it), depth - 1);
    }
  }
  return with_selection;
}

class AtspiApplication final : public AccessibleApplication {
 public:
  AtspiApplication(std::shared_ptr<Session> session) : session_(std::move(session)) {
    // The window list is read once here. Later queries reuse these elements with their cached
    // states, so they see the windows as first read.
    windows_ = children_of(session_, kRootPath);
  }

  std::shared_ptr<AccessibleElement> focused_element() override {
    // The active window's focus first, then the others'.
    auto active = active_window();
    if (active) {
      if (auto e = active->focused_descendant()) return e;
    }
    for (auto& w : windows_) {
      // Already searched above; going through it again would only spend the remaining time.
      if (w == active) continue;
      if (auto e = w->focused_descendant()) return e;
    }
    return nullptr;
  }
  std::shared_ptr<AccessibleElement> focused_window() override { return active_window(); }
  std::shared_ptr<AccessibleElement> main_window() override {
    for (auto& w : windows_) {
      if (w->states().has(ATSPI_STATE_SHOWING)) return w;
    }
    // With no window showing, the first listed one stands in; null only when there are none.
    return windows_.empty() ? nullptr : windows_.front();
  }

 private:
  std::shared_ptr<AtspiElement> active_window() {
    for (auto& w : windows_) {
      if (w->states().has(ATSPI_STATE_ACTIVE)) return w;
    }
    return nullptr;
  }

  std::shared_ptr<Session> session_;
  std::vector<std::shared_ptr<AtspiElement>> windows_;
};

}  // namespace

AtspiAccessibility::AtspiAccessibility(AtspiOptions options) : options_(options) {}

AtspiAccessibility::~AtspiAccessibility() = default;

// Answers false also when the bus or the property cannot be read, so false does not prove the
// setting is off.
bool AtspiAccessibility::enabled() {
  auto bus = session_bus();
  if (!bus) return false;
  // Auto-start allowed here: asking starts the desktop's accessibility bus when it is not running.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      int(options_.call_timeout.count()), nullptr, &error);
  if (error) g_error_free(error);
  if (!reply) return false;
  GVariant* inner = nullptr;
  g_variant_get(reply, "(v)", &inner);
  // The type is checked first because g_variant_get_boolean requires a boolean.
  const bool on = inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
  if (inner) g_variant_unref(inner);
  g_variant_unref(reply);
  return on;
}

// Failures are dropped without a report; a caller that must know the outcome asks enabled()
// afterwards.
void AtspiAccessibility::enable() {
  auto bus = session_bus();
  if (!bus) return;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, int(options_.call_timeout.count()), nullptr, &error);
  if (error) g_error_free(error);
  if (reply) g_variant_unref(reply);
}

std::shared_ptr<GDBusConnection> AtspiAccessibility::accessibility_bus() {
  // Held through the connecting too, so two threads cannot each open a connection; the second
  // waits and gets the first one's.
  std::lock_guard lock(mutex_);
  // A closed connection is replaced here, while a Session still holding the old one keeps it alive
  // through its own reference.
  if (bus_ && !g_dbus_connection_is_closed(bus_.get())) return bus_;
  bus_.reset();
  auto session = session_bus();
  if (!session) return nullptr;
  // Asking starts the desktop's accessibility bus when it is not running yet.
  Variant address = call(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)",
                         int(options_.call_timeout.count()), nullptr, G_DBUS_CALL_FLAGS_NONE);
  if (!address) return nullptr;
  const char* text = nullptr;
  g_variant_get(address.get(), "(&s)", &text);
  GError* error = nullptr;
  // The accessibility bus is separate from the session bus, hence a connection by address. The
  // message bus flag makes GLib perform the Hello handshake that a bus daemon expects before other
  // calls.
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      text, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) g_error_free(error);
  if (!c) return nullptr;
  bus_ = share(c);
  return bus_;
}

// Asks the registry for its applications, then the bus daemon for the process behind each name;
// the first match is used. Null means no bus, no registry reply or no match.
std::unique_ptr<AccessibleApplication> AtspiAccessibility::application(uint32_t pid) {
  auto bus = accessibility_bus();
  if (!bus) return nullptr;
  const int timeout = int(options_.call_timeout.count());
  Variant apps = call(bus.get(), kRegistry, kRootPath, kAccessible, "GetChildren", nullptr, "(a(so))", timeout);
  if (!apps) return nullptr;
  GVariantIter* it = nullptr;
  g_variant_get(apps.get(), "(a(so))", &it);
  const char* name = nullptr;
  const char* path = nullptr;
  std::vector<std::string> names;
  while (g_variant_iter_next(it, "(&s&o)", &name, &path)) names.emplace_back(name);
  g_variant_iter_free(it);
  for (const std::string& n : names) {
    // The bus daemon tells which process owns the connection.
    Variant owner = call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", g_variant_new("(s)", n.c_str()), "(u)", timeout);
    // A name whose owner cannot be told, for instance because it has just left the bus, is passed
    // over and the search goes on.
    if (!owner) continue;
    guint32 owner_pid = 0;
    g_variant_get(owner.get(), "(u)", &owner_pid);
    if (owner_pid != pid) continue;
    auto session = std::make_shared<Session>();
    session->bus = bus;
    session->name = n;
    session->timeout_ms = timeout;
    // The clock starts only now, so time spent finding the application is not taken from its
    // reads. The window list and all later element reads share this one deadline.
    session->deadline = Clock::now() + options_.capture_deadline;
    return std::make_unique<AtspiApplication>(std::move(session));
  }
  return nullptr;
}

}  // namespace pexalo::linux_platform
