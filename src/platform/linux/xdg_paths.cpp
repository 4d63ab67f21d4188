#include "platform/linux/xdg_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace pexalo::linux_platform {

namespace {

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

}  // namespace pexalo::linux_platform
