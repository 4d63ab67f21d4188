#pragma once
// The permission tables of the shell's extension commands: the application's one capability,
// the resolved table of allowed command keys ("plugin:{extension}|{command}") with their grants,
// and the file-system scope. The application's own commands have no entry here and are never
// checked against these tables. Read-only constant data.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace pexalo {

struct ScopePath {
  std::string_view path;  // a pattern such as "$APPDATA/*"
};

struct Capability {
  std::string_view identifier;
  std::string_view description;
  std::span<const std::string_view> windows;  // the windows the capability goes by, in order
  bool local_pages_only = true;               // only pages of the embedded web interface
  std::span<const std::string_view> permissions;
  // The scope carried by the "fs:scope" entry itself (allow list; the deny list is empty).
  std::span<const ScopePath> fs_scope_allow;
};

// One key of the allowed-command table. Every grant of the table holds the same window patterns
// (kGrantWindows) and the local-pages context; `grants` counts the capability's permissions that
// allow the command.
struct AllowedCommand {
  std::string_view key;
  uint8_t grants = 1;
};

const Capability& main_capability();
// The window patterns every grant holds, sorted.
std::span<const std::string_view> grant_windows();
// Keys in byte order.
std::span<const AllowedCommand> allowed_command_table();
// The file-system scope of the file-access extension (allow list; the deny list is empty).
std::span<const ScopePath> fs_scope_allow_list();

// "extension:name" or "core:area:name"; each part lower-case letters, digits and inner hyphens.
bool is_valid_permission_identifier(std::string_view id);
// "plugin:{extension}|{command}".
bool is_valid_command_key(std::string_view key);

// Decides whether a page may run an extension command.
class PermissionAuthority {
 public:
  PermissionAuthority(std::span<const AllowedCommand> table, std::span<const std::string_view> windows)
      : table_(table), windows_(windows) {}

  // Allowed when the key is in the table and one of its grants matches the calling window and
  // the page is one of the embedded pages.
  bool allows(std::string_view key, std::string_view window_label, bool local_page) const;
  const AllowedCommand* find(std::string_view key) const;

 private:
  std::span<const AllowedCommand> table_;
  std::span<const std::string_view> windows_;
};

// The directories the scope's variables stand for.
struct ScopeDirectories {
  std::filesystem::path app_config;     // $APPCONFIG
  std::filesystem::path app_data;       // $APPDATA
  std::filesystem::path app_local_data; // $APPLOCALDATA
  std::filesystem::path app_cache;      // $APPCACHE
  std::filesystem::path app_log;        // $APPLOG
  std::filesystem::path download;       // $DOWNLOAD
};

// True when `requested` (absolute) matches one allow pattern after the variables are replaced:
// "*" stands for one path component, "**" for any number. The path is normalised lexically
// first; a relative path or one that still climbs with ".." is refused.
bool fs_scope_allows(std::span<const ScopePath> allow, const ScopeDirectories& dirs,
                     const std::filesystem::path& requested);

}  // namespace pexalo
