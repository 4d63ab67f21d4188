#pragma once
// Launch at login through an XDG autostart entry: <config>/autostart/<identifier>.desktop, whose
// Exec line starts the program with "--hidden", with the environment variables that choose what
// the program talks to (APP_ENV) as the enabling process had them. Plain file work only; the
// entry is written atomically.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/autostart.hpp"

namespace pexalo::linux_platform {

// One argument of a desktop entry's Exec key, quoted and escaped so that the session starts the
// program with exactly `arg`: double quotes around it; backslash before '"', '`', '$' and '\';
// '%' doubled; then the desktop file's own string escapes ("\\", "\n", "\t", "\r").
std::string desktop_exec_argument(std::string_view arg);

// Environment variables an entry passes on, as name and value.
using EntryEnvironment = std::vector<std::pair<std::string, std::string>>;

// The whole autostart entry for `executable` started with "--hidden"; with `environment`, the
// program is started through env(1) with those variables set.
std::string autostart_desktop_entry(const std::filesystem::path& executable, std::string_view name,
                                    const EntryEnvironment& environment = {});

// The variables of this process that a program started at login must keep: APP_ENV when set.
EntryEnvironment environment_to_keep();

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
std::filesystem::path default_autostart_dir();

class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::filesystem::path autostart_dir, std::string identifier, std::filesystem::path executable,
               std::string name, EntryEnvironment environment = {});
  // The entry of this process (the file /proc/self/exe resolves to) in the default folder, named
  // after the product, keeping environment_to_keep().
  static XdgAutostart for_current_process(std::string identifier);

  std::expected<bool, std::string> is_enabled() override;
  std::expected<void, std::string> enable() override;
  std::expected<void, std::string> disable() override;

  const std::filesystem::path& entry_path() const { return entry_path_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path entry_path_;
  std::filesystem::path executable_;
  std::string name_;
  EntryEnvironment environment_;
};

}  // namespace pexalo::linux_platform
