#pragma once
// XDG folders of the product: data in $XDG_DATA_HOME/<identifier>, logs in
// $XDG_STATE_HOME/<identifier>/logs, runtime files in $XDG_RUNTIME_DIR.

#include <filesystem>
#include <string_view>

namespace pexalo::linux_platform {

std::filesystem::path data_dir(std::string_view identifier);
std::filesystem::path log_dir(std::string_view identifier);
std::filesystem::path runtime_dir();

}  // namespace pexalo::linux_platform
