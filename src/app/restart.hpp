#pragma once
// Restarting the program: the installed executable is started anew as a child with an explicit
// environment, then the running process ends its event loop. The update-restart marker travels
// only in the child's environment; this process never changes its own environment.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pexalo {

struct App;

inline constexpr std::string_view kUpdateRestartVariable = "PEXALO_UPDATE_RESTART";

// The installed executable of this process, also after it has been replaced on disk.
std::filesystem::path installed_executable_path();
// This process's arguments, without the program name.
std::vector<std::string> current_arguments();

// `environment` ("NAME=value" entries) with `name` set to `value`, replacing any earlier entry.
std::vector<std::string> environment_with(const std::vector<std::string>& environment, std::string_view name,
                                          std::string_view value);
// This process's environment as "NAME=value" entries.
std::vector<std::string> current_environment();

// Starts `executable` with `args` (program name added) and exactly `environment`, with no
// inherited descriptor beyond standard input, output and error. The child is not waited for.
std::expected<pid_t, std::string> spawn_process(const std::filesystem::path& executable,
                                                const std::vector<std::string>& args,
                                                const std::vector<std::string>& environment);

// Starts the installed executable again with this process's arguments (and, with
// `update_marker`, PEXALO_UPDATE_RESTART=1 in its environment), then asks the shell to exit with
// code 0. The error is the launch failure; the process then runs on.
std::expected<void, std::string> restart_application(App& app, bool update_marker);

// As restart_application, but refused while a recording runs, so no recording is cut off.
std::expected<void, std::string> restart_unless_recording(App& app, bool update_marker);

// The restart after an installed update: restart_unless_recording with the marker.
std::expected<void, std::string> restart_after_update(App& app);

}  // namespace pexalo
