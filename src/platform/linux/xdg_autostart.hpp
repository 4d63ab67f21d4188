#pragma once
// Launch at login through an XDG autostart entry: <config>/autostart/<identifier>.desktop, whose
// Exec line starts the program with "--hidden". Plain file work only; the entry is written
// atomically.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/autostart.hpp"

namespace pexalo::linux_platform {

// One argument of a desktop entry's Exec key, quoted and escaped so that the session starts the
// program with exactly `arg`: double quotes around it; backslash before '"', '`', '$' and '\';
// '%' doubled; then the desktop file's own string escapes ("\\", "\n", "\t", "\r").
std::string desktop_exec_argument(std::string_view arg);

// The whole autostart entry for `executable` started with "--hidden".
std::string autostart_desktop_entry(const std::filesystem::path& executable, std::string_view name);

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
std::filesystem::path default_autostart_dir();

class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::filesystem::path autostart_dir, std::string identifier, std::filesystem::path executable,
               std::string name);
  // The entry of this process (/proc/self/exe) in the default folder, named after the product.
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
};

}  // namespace pexalo::linux_platform
