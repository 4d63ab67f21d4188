/*
 * Builds each folder path from an environment variable when that holds an absolute path, and
 * otherwise from a default under the home folder or, for runtime files, the temporary directory.
 * The variables are read again on every call, nothing is cached, and no folder is created here.
 */
#include "platform/linux/xdg_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace pexalo::linux_platform {

namespace {

// An empty HOME counts as unset. The password database entry of the real user id comes next, and
// /tmp is the last resort.
std::filesystem::path home() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::filesystem::path from_env(const char* name, const std::filesystem::path& fallback) {
  const char* v = std::getenv(name);
  // Relative values are invalid by the XDG rules and are ignored.
  if (v && *v == '/') return v;
  return fallback;
}

}  // namespace

std::filesystem::path data_dir(std::string_view identifier) {
  return from_env("XDG_DATA_HOME", home() / ".local" / "share") / identifier;
}

std::filesystem::path log_dir(std::string_view identifier) {
  return from_env("XDG_STATE_HOME", home() / ".local" / "state") / identifier / "logs";
}

std::filesystem::path runtime_dir() {
  return from_env("XDG_RUNTIME_DIR", std::filesystem::temp_directory_path());
}

std::filesystem::path config_dir(std::string_view identifier) {
  return from_env("XDG_CONFIG_HOME", home() / ".config") / identifier;
}

std::filesystem::path cache_dir(std::string_view identifier) {
  return from_env("XDG_CACHE_HOME", home() / ".cache") / identifier;
}

std::filesystem::path download_dir() {
  // user-dirs.dirs lines read XDG_DOWNLOAD_DIR="$HOME/Downloads" or an absolute path.
  std::ifstream in(from_env("XDG_CONFIG_HOME", home() / ".config") / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
    // A line holding just the key also ends in a quote. The size test skips it, since the length
    // computed below would wrap around.
    if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // Six characters go, slash included, because appending an absolute path would replace the home
    // folder: "$HOME/Music" leaves "Music".
    if (value.starts_with("$HOME/")) return home() / value.substr(6);
    if (value.starts_with("/")) return value;
  }
  return home() / "Downloads";
}

}  // namespace pexalo::linux_platform
