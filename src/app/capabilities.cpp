/*
 * Holds the constant tables of what pages may ask of the shell's extensions and answers two
 * separate questions from them. For a command, PermissionAuthority looks the key up in the table
 * it was given and also requires an embedded page and a listed window label. For a file path,
 * fs_scope_allows expands each pattern into path components and matches the requested path against
 * them, component by component. The two form checkers judge identifiers and keys purely as text,
 * without consulting the tables. Command lookup is a binary search, so it depends on the table
 * staying sorted by key.
 */
#include "app/capabilities.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace pexalo {

namespace {

constexpr std::array<std::string_view, 4> kCapabilityWindows{"main", "overlay", "notification", "ask-pexalo-panel"};
// The same four labels as kCapabilityWindows, but sorted. A window added to one list has to be
// added to the other, or the capability and its grants disagree about which windows they cover.
constexpr std::array<std::string_view, 4> kGrantWindows{"ask-pexalo-panel", "main", "notification", "overlay"};

// PermissionAuthority does not read this list; it works from a command table. Adding a name here
// therefore permits no command until kAllowedCommands has a matching entry.
constexpr std::array<std::string_view, 54> kPermissions{
    "fs:default",
    "fs:allow-read-file",
    "fs:read-all",
    "fs:write-all",
    "fs:allow-app-read",
    "fs:allow-appdata-read-recursive",
    "fs:allow-app-write",
    "fs:allow-download-write",
    "fs:allow-download-read",
    "fs:scope-download",
    "core:path:default",
    "core:event:default",
    "core:window:default",
    "core:app:default",
    "core:resources:default",
    "core:menu:default",
    "core:tray:default",
    "core:window:allow-set-title",
    "core:window:allow-show",
    "core:window:allow-hide",
    "core:window:allow-close",
    "core:window:allow-minimize",
    "core:window:allow-set-position",
    "core:window:allow-set-size",
    "core:window:allow-is-visible",
    "core:window:allow-start-dragging",
    "core:app:allow-app-show",
    "core:app:allow-app-hide",
    "core:app:allow-version",
    "core:tray:allow-new",
    "core:tray:allow-set-icon",
    "core:tray:allow-set-menu",
    "core:tray:allow-set-tooltip",
    "core:menu:allow-new",
    "core:menu:allow-append",
    "core:menu:allow-prepend",
    "core:menu:allow-insert",
    "core:menu:allow-remove",
    "autostart:default",
    "deep-link:default",
    "deep-link:allow-get-current",
    "store:default",
    "updater:default",
    "updater:allow-check",
    "updater:allow-download-and-install",
    "dialog:default",
    "dialog:allow-ask",
    "dialog:allow-message",
    "dialog:allow-save",
    "process:default",
    "process:allow-restart",
    "global-shortcut:allow-register",
    "global-shortcut:allow-unregister",
    "fs:scope",
};

constexpr std::array<ScopePath, 1> kFsScopeEntry{{{"$APPDATA/*"}}};

// Must stay in byte order of the keys, because find() searches by halving; a misplaced row can
// make itself or others unfindable. Note that '_' sorts before lower-case letters, so
// "set_as_window_menu" precedes "set_as_windows_menu_for_nsapp". The array size is part of the
// type: a size larger than the row count would leave empty keys at the end and break the order.
constexpr std::array<AllowedCommand, 146> kAllowedCommands{{
    {"plugin:app|app_hide", 1},
    {"plugin:app|app_show", 1},
    {"plugin:app|bundle_type", 1},
    {"plugin:app|identifier", 1},
    {"plugin:app|name", 1},
    {"plugin:app|register_listener", 1},
    {"plugin:app|remove_listener", 1},
    {"plugin:app|shell_version", 1},
    {"plugin:app|version", 2},
    {"plugin:autostart|disable", 1},
    {"plugin:autostart|enable", 1},
    {"plugin:autostart|is_enabled", 1},
    {"plugin:deep-link|get_current", 2},
    {"plugin:dialog|ask", 2},
    {"plugin:dialog|confirm", 1},
    {"plugin:dialog|message", 2},
    {"plugin:dialog|open", 1},
    {"plugin:dialog|save", 2},
    {"plugin:event|emit", 1},
    {"plugin:event|emit_to", 1},
    {"plugin:event|listen", 1},
    {"plugin:event|unlisten", 1},
    {"plugin:fs|copy_file", 3},
    {"plugin:fs|create", 3},
    {"plugin:fs|exists", 5},
    {"plugin:fs|fstat", 4},
    {"plugin:fs|ftruncate", 3},
    {"plugin:fs|lstat", 4},
    {"plugin:fs|mkdir", 4},
    {"plugin:fs|open", 4},
    {"plugin:fs|read", 4},
    {"plugin:fs|read_dir", 5},
    {"plugin:fs|read_file", 6},
    {"plugin:fs|read_text_file", 5},
    {"plugin:fs|read_text_file_lines", 5},
    {"plugin:fs|read_text_file_lines_next", 5},
    {"plugin:fs|remove", 3},
    {"plugin:fs|rename", 3},
    {"plugin:fs|scope-app-index", 1},
    {"plugin:fs|scope-app-recursive", 1},
    {"plugin:fs|seek", 4},
    {"plugin:fs|stat", 4},
    {"plugin:fs|truncate", 3},
    {"plugin:fs|unwatch", 4},
    {"plugin:fs|watch", 4},
    {"plugin:fs|write", 3},
    {"plugin:fs|write_file", 3},
    {"plugin:fs|write_text_file", 3},
    {"plugin:global-shortcut|register", 1},
    {"plugin:global-shortcut|unregister", 1},
    {"plugin:menu|append", 2},
    {"plugin:menu|create_default", 1},
    {"plugin:menu|get", 1},
    {"plugin:menu|insert", 2},
    {"plugin:menu|is_checked", 1},
    {"plugin:menu|is_enabled", 1},
    {"plugin:menu|items", 1},
    {"plugin:menu|new", 2},
    {"plugin:menu|popup", 1},
    {"plugin:menu|prepend", 2},
    {"plugin:menu|remove", 2},
    {"plugin:menu|remove_at", 1},
    {"plugin:menu|set_accelerator", 1},
    {"plugin:menu|set_as_app_menu", 1},
    {"plugin:menu|set_as_help_menu_for_nsapp", 1},
    {"plugin:menu|set_as_window_menu", 1},
    {"plugin:menu|set_as_windows_menu_for_nsapp", 1},
    {"plugin:menu|set_checked", 1},
    {"plugin:menu|set_enabled", 1},
    {"plugin:menu|set_icon", 1},
    {"plugin:menu|set_text", 1},
    {"plugin:menu|text", 1},
    {"plugin:path|basename", 1},
    {"plugin:path|dirname", 1},
    {"plugin:path|extname", 1},
    {"plugin:path|is_absolute", 1},
    {"plugin:path|join", 1},
    {"plugin:path|normalize", 1},
    {"plugin:path|resolve", 1},
    {"plugin:path|resolve_directory", 1},
    {"plugin:process|exit", 1},
    {"plugin:process|restart", 2},
    {"plugin:resources|close", 1},
    {"plugin:store|clear", 1},
    {"plugin:store|delete", 1},
    {"plugin:store|entries", 1},
    {"plugin:store|get", 1},
    {"plugin:store|get_store", 1},
    {"plugin:store|has", 1},
    {"plugin:store|keys", 1},
    {"plugin:store|length", 1},
    {"plugin:store|load", 1},
    {"plugin:store|reload", 1},
    {"plugin:store|reset", 1},
    {"plugin:store|save", 1},
    {"plugin:store|set", 1},
    {"plugin:store|values", 1},
    {"plugin:tray|get_by_id", 1},
    {"plugin:tray|new", 2},
    {"plugin:tray|remove_by_id", 1},
    {"plugin:tray|set_icon", 2},
    {"plugin:tray|set_icon_as_template", 1},
    {"plugin:tray|set_menu", 2},
    {"plugin:tray|set_show_menu_on_left_click", 1},
    {"plugin:tray|set_temp_dir_path", 1},
    {"plugin:tray|set_title", 1},
    {"plugin:tray|set_tooltip", 2},
    {"plugin:tray|set_visible", 1},
    {"plugin:updater|check", 2},
    {"plugin:updater|download", 1},
    {"plugin:updater|download_and_install", 2},
    {"plugin:updater|install", 1},
    {"plugin:window|available_monitors", 1},
    {"plugin:window|close", 1},
    {"plugin:window|current_monitor", 1},
    {"plugin:window|cursor_position", 1},
    {"plugin:window|get_all_windows", 1},
    {"plugin:window|hide", 1},
    {"plugin:window|inner_position", 1},
    {"plugin:window|inner_size", 1},
    {"plugin:window|internal_toggle_maximize", 1},
    {"plugin:window|is_always_on_top", 1},
    {"plugin:window|is_closable", 1},
    {"plugin:window|is_decorated", 1},
    {"plugin:window|is_enabled", 1},
    {"plugin:window|is_focused", 1},
    {"plugin:window|is_fullscreen", 1},
    {"plugin:window|is_maximizable", 1},
    {"plugin:window|is_maximized", 1},
    {"plugin:window|is_minimizable", 1},
    {"plugin:window|is_minimized", 1},
    {"plugin:window|is_resizable", 1},
    {"plugin:window|is_visible", 2},
    {"plugin:window|minimize", 1},
    {"plugin:window|monitor_from_point", 1},
    {"plugin:window|outer_position", 1},
    {"plugin:window|outer_size", 1},
    {"plugin:window|primary_monitor", 1},
    {"plugin:window|scale_factor", 1},
    {"plugin:window|set_position", 1},
    {"plugin:window|set_size", 1},
    {"plugin:window|set_title", 1},
    {"plugin:window|show", 1},
    {"plugin:window|start_dragging", 1},
    {"plugin:window|theme", 1},
    {"plugin:window|title", 1},
}};

constexpr std::array<ScopePath, 29> kFsScope{{
    {"$APPCONFIG"},    {"$APPCONFIG/*"},    {"$APPDATA"},      {"$APPDATA/*"},      {"$APPLOCALDATA"},
    {"$APPLOCALDATA/*"}, {"$APPCACHE"},     {"$APPCACHE/*"},   {"$APPLOG"},         {"$APPLOG/*"},
    {"$APPDATA"},      {"$APPDATA/**"},     {"$APPCONFIG"},    {"$APPCONFIG/*"},    {"$APPDATA"},
    {"$APPDATA/*"},    {"$APPLOCALDATA"},   {"$APPLOCALDATA/*"}, {"$APPCACHE"},     {"$APPCACHE/*"},
    {"$APPLOG"},       {"$APPLOG/*"},       {"$DOWNLOAD"},     {"$DOWNLOAD/*"},     {"$DOWNLOAD"},
    {"$DOWNLOAD/*"},   {"$DOWNLOAD"},       {"$DOWNLOAD/*"},   {"$APPDATA/*"},
}};

bool valid_part(std::string_view part) {
  // The empty test has to come first, as front() and back() are undefined on an empty view. Only
  // the outer hyphens are refused: "allow-app-read" passes, "-read" and "read-" do not.
  if (part.empty() || part.front() == '-' || part.back() == '-') return false;
  return std::all_of(part.begin(), part.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Looser than valid_part: underscores are allowed and hyphens may stand anywhere, because the
// table holds both "read_text_file" and "scope-app-index".
bool valid_command_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::vector<std::string> components(const std::filesystem::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    const std::string s = part.string();
    if (s.empty() || s == "/") continue;
    out.push_back(s);
  }
  return out;
}

bool match_components(std::span<const std::string> pattern, std::span<const std::string> path) {
  if (pattern.empty()) return path.empty();
  if (pattern.front() == "**") {
    for (size_t skip = 0; skip <= path.size(); ++skip) {
      if (match_components(pattern.subspan(1), path.subspan(skip))) return true;
    }
    return false;
  }
  // Guards path.front() below, and makes "*" demand a component: the pattern {data, *} rejects
  // {data}. It also rejects {data, a, b}, because after "*" takes "a" the pattern is used up while
  // "b" remains.
  if (path.empty()) return false;
  // "*" is a wildcard only as a whole component; something like "*.txt" would be compared
  // literally.
  if (pattern.front() != "*" && pattern.front() != path.front()) return false;
  return match_components(pattern.subspan(1), path.subspan(1));
}

}  // namespace

const Capability& main_capability() {
  // Initialised once, on the first call, and kept until the program ends, so the returned
  // reference can be held. The values are positional and must follow the field order of
  // Capability; the spans point at the constant arrays above.
  static const Capability capability{
      "main", "Main window capability with file system and media access", kCapabilityWindows, true, kPermissions,
      kFsScopeEntry,
  };
  return capability;
}

std::span<const std::string_view> grant_windows() { return kGrantWindows; }
std::span<const AllowedCommand> allowed_command_table() { return kAllowedCommands; }
std::span<const ScopePath> fs_scope_allow_list() { return kFsScope; }

bool is_valid_permission_identifier(std::string_view id) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  for (;;) {
    const size_t colon = id.find(':', pos);
    // A trailing or doubled colon yields an empty part, which valid_part then refuses: "fs:"
    // splits into "fs" and "".
    parts.push_back(id.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos));
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  // Three parts are reserved for "core", as in "core:window:default"; "fs:a:b" fails. Two parts
  // may begin with any valid name.
  if (parts.size() == 3 && parts[0] != "core") return false;
  if (parts.size() != 2 && parts.size() != 3) return false;
  return std::all_of(parts.begin(), parts.end(), valid_part);
}

bool is_valid_command_key(std::string_view key) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!key.starts_with(kPrefix)) return false;
  key.remove_prefix(kPrefix.size());
  // Splits at the first bar. A second one would fall into the command name, where '|' is not an
  // accepted character, so the key is refused.
  const size_t bar = key.find('|');
  if (bar == std::string_view::npos) return false;
  return valid_part(key.substr(0, bar)) && valid_command_name(key.substr(bar + 1));
}

const AllowedCommand* PermissionAuthority::find(std::string_view key) const {
  auto it = std::lower_bound(table_.begin(), table_.end(), key,
                             [](const AllowedCommand& c, std::string_view k) { return c.key < k; });
  // The search gives the first key not less than the one sought, which may be a different key:
  // "plugin:fs|readv" lands on "plugin:fs|remove". Only an exact match counts. The returned
  // pointer refers into the table behind the span and lives no longer than it does.
  if (it == table_.end() || it->key != key) return nullptr;
  return &*it;
}

bool PermissionAuthority::allows(std::string_view key, std::string_view window_label, bool local_page) const {
  if (!local_page) return false;
  const AllowedCommand* entry = find(key);
  // An unknown key is refused, and so is a row with no grants. Beyond zero the count makes no
  // difference, since all grants share the one window list compared below by exact label.
  if (!entry || entry->grants == 0) return false;
  return std::find(windows_.begin(), windows_.end(), window_label) != windows_.end();
}

bool fs_scope_allows(std::span<const ScopePath> allow, const ScopeDirectories& dirs,
                     const std::filesystem::path& requested) {
  if (!requested.is_absolute()) return false;
  const std::filesystem::path normal = requested.lexically_normal();
  const std::vector<std::string> path = components(normal);
  if (std::find(path.begin(), path.end(), "..") != path.end()) return false;

  const std::array<std::pair<std::string_view, const std::filesystem::path*>, 6> vars{{
      {"$APPLOCALDATA", &dirs.app_local_data},
      {"$APPCONFIG", &dirs.app_config},
      {"$APPCACHE", &dirs.app_cache},
      {"$APPDATA", &dirs.app_data},
      {"$APPLOG", &dirs.app_log},
      {"$DOWNLOAD", &dirs.download},
  }};
  for (const ScopePath& entry : allow) {
    std::string_view pattern = entry.path;
    std::filesystem::path base;
    for (const auto& [name, dir] : vars) {
      if (pattern.starts_with(name) && (pattern.size() == name.size() || pattern[name.size()] == '/')) {
        base = *dir;
        pattern.remove_prefix(name.size());
        break;
      }
    }
    if (base.empty()) continue;  // an unknown variable or an unset directory admits nothing
    std::vector<std::string> pat = components(base.lexically_normal());
    const std::vector<std::string> rest = components(std::filesystem::path(std::string(pattern)));
    pat.insert(pat.end(), rest.begin(), rest.end());
    if (match_components(pat, path)) return true;
  }
  return false;
}

}  // namespace pexalo
