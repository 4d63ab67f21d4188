#pragma once
// The Debian package of the built tree for the desktop tests: made by scripts/package (which keeps
// a package that is newer than everything it holds) and unpacked with dpkg-deb.

#include <fmt/format.h>

#include <expected>
#include <filesystem>
#include <string>

#include "desktop/shell/x_windows.hpp"

namespace pexalo::xtest {

// The package's path, or what went wrong.
inline std::expected<std::filesystem::path, std::string> built_package() {
  const std::filesystem::path build_dir = std::filesystem::path(PEXALO_BINARY).parent_path();
  const std::string out = run_command(fmt::format("BUILD_DIR='{}' '{}/scripts/package' 2>&1", build_dir.string(),
                                                  PEXALO_SOURCE_DIR));
  std::string text = out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const auto nl = text.rfind('\n');
  const std::filesystem::path deb = nl == std::string::npos ? text : text.substr(nl + 1);
  if (deb.extension() != ".deb" || !std::filesystem::exists(deb)) {
    return std::unexpected("scripts/package failed: " + out);
  }
  return deb;
}

// Unpacks `deb` into `prefix` (its files land under prefix/usr/...).
inline std::expected<void, std::string> unpack_package(const std::filesystem::path& deb,
                                                       const std::filesystem::path& prefix) {
  const std::string out =
      run_command(fmt::format("dpkg-deb -x '{}' '{}' 2>&1 && echo unpacked", deb.string(), prefix.string()));
  if (out != "unpacked\n") return std::unexpected("dpkg-deb -x failed: " + out);
  return {};
}

}  // namespace pexalo::xtest
