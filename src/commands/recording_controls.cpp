/*
 * Registers the commands that switch devices, resume and pause a recording, each passing the
 * container's shared state to its control function and converting the result for the page.
 */
#include "commands/recording_controls.hpp"

#include "services/recording/recording_controls.hpp"

namespace pexalo {

std::expected<void, std::string> register_recording_control_commands(Dispatcher& d) {
  if (auto r = d.add("switch_recording_devices",
                     [](CommandCall& c) -> CommandResult {
                       // The values sit one level down, under "args", and are read as one
                       // structure; if that fails, the switch is not attempted.
                       auto args = c.args.get<DeviceSwitchArgs>("args");
                       if (!args) return std::unexpected(args.error());
                       return to_command_result(switch_devices(*c.app.container->state, c.app.audio_backend, *args));
                     });
      !r) {
    return r;
  }
  if (auto r = d.add("resume_recording",
                     [](CommandCall& c) -> CommandResult {
                       return to_command_result(resume_recording(*c.app.container->state));
                     });
      !r) {
    return r;
  }
  return d.add("pause_recording", [](CommandCall& c) -> CommandResult {
    return to_command_result(pause_recording(*c.app.container->state));
  });
}

}  // namespace pexalo
