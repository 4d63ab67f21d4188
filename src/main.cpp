// The process entry: picks the Linux platform (GTK shell, PulseAudio, XDG folders, the
// single-instance socket, the session notices) and hands it to the start-up sequence.

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/startup_platform.hpp"
#include "platform/linux/system_events.hpp"
#include "startup/desktop_steps.hpp"
#include "startup/startup.hpp"

namespace {

using namespace pexalo;

bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v && std::string_view(v) == "1";
}

}  // namespace

int main(int argc, char** argv) {
  return pexalo::run_process_entry([&]() -> std::expected<int, pexalo::AppError> {
    StartupOptions options;
    options.args.assign(argv + 1, argv + argc);
    linux_platform::LinuxSystemEvents system_events;
    DesktopSetupSteps steps(std::vector<std::string>(argv, argv + argc), system_events);
    linux_platform::LinuxStartupPlatform platform(&argc, &argv);
    options.log_page_calls = env_flag("PEXALO_LOG_IPC");
    return run_application(platform, steps, options);
  });
}
