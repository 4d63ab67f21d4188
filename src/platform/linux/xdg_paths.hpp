#pragma once
// XDG folders of the product: data in $XDG_DATA_HOME/<identifier>, logs in
// $XDG_STATE_HOME/<identifier>/logs, runtime files in $XDG_RUNTIME_DIR; the configuration, cache and
// downloads folders.

#include <filesystem>
#include <string_view>

namespace pexalo::linux_platform {

std::filesystem::path data_dir(std::string_view identifier);
std::filesystem::path log_dir(std::string_view identifier);
std::filesystem::path runtime_dir();
// $XDG_CONFIG_HOME/<identifier>, $XDG_CACHE_HOME/<identifier>.
std::filesystem::path config_dir(std::string_view identifier);
std::filesystem::path cache_dir(std::string_view identifier);
// The user's downloads folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads.
std::filesystem::path download_dir();

}  // namespace pexalo::linux_platform
