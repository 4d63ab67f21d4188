#include "platform/linux/xdg_autostart.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "app/restart.hpp"
#include "base/file_util.hpp"
#include "build_config.hpp"

namespace pexalo::linux_platform {

namespace {

std::filesystem::path home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// The desktop file's escapes for a string value.
std::string escape_string_value(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string desktop_exec_argument(std::string_view arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    switch (c) {
      case '"':
      case '`':
      case '$':
      case '\\':
        quoted += '\\';
        quoted += c;
        break;
      case '%':
        quoted += "%%";
        break;
      default:
        quoted += c;
    }
  }
  quoted += '"';
  return escape_string_value(quoted);
}

std::string autostart_desktop_entry(const std::filesystem::path& executable, std::string_view name,
                                    const EntryEnvironment& environment) {
  std::string command;
  if (!environment.empty()) {
    command = "env ";
    for (const auto& [variable, value] : environment) command += desktop_exec_argument(variable + "=" + value) + " ";
  }
  command += desktop_exec_argument(executable.string());
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={} --hidden\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      escape_string_value(name), command);
}

EntryEnvironment environment_to_keep() {
  EntryEnvironment kept;
  if (const char* v = std::getenv("APP_ENV")) kept.emplace_back("APP_ENV", v);
  return kept;
}

std::filesystem::path default_autostart_dir() {
  const char* v = std::getenv("XDG_CONFIG_HOME");
  // Relative values are invalid by the XDG rules and are ignored.
  const std::filesystem::path config = (v && *v == '/') ? std::filesystem::path(v) : home_dir() / ".config";
  return config / "autostart";
}

XdgAutostart::XdgAutostart(std::filesystem::path autostart_dir, std::string identifier,
                           std::filesystem::path executable, std::string name, EntryEnvironment environment)
    : dir_(std::move(autostart_dir)),
      entry_path_(dir_ / (identifier + ".desktop")),
      executable_(std::move(executable)),
      name_(std::move(name)),
      environment_(std::move(environment)) {}

XdgAutostart XdgAutostart::for_current_process(std::string identifier) {
  return XdgAutostart(default_autostart_dir(), std::move(identifier), installed_executable_path(), build::kProductName,
                      environment_to_keep());
}

std::expected<bool, std::string> XdgAutostart::is_enabled() {
  std::error_code ec;
  const auto st = std::filesystem::status(entry_path_, ec);
  if (!std::filesystem::exists(st)) return false;
  if (!std::filesystem::is_regular_file(st)) return false;
  auto text = read_file(entry_path_);
  if (!text) return std::unexpected(text.error());
  // An entry switched off by the desktop's session settings does not start the program.
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

std::expected<void, std::string> XdgAutostart::enable() {
  if (executable_.empty()) return std::unexpected(std::string("the program's path is unknown"));
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return std::unexpected(fmt::format("cannot create folder {}: {}", dir_.string(), ec.message()));
  return atomic_write_file(entry_path_, autostart_desktop_entry(executable_, name_, environment_), 0644);
}

std::expected<void, std::string> XdgAutostart::disable() {
  std::error_code ec;
  std::filesystem::remove(entry_path_, ec);
  if (ec) return std::unexpected(fmt::format("cannot remove {}: {}", entry_path_.string(), ec.message()));
  return {};
}

}  // namespace pexalo::linux_platform
