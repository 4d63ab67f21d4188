/*
 * Fills one dispatcher with the application's commands by running the groups' registrations one
 * after another. The first group that fails ends the run, and its error text goes back to the
 * caller unchanged. Nothing is taken back at that point, so after an error the dispatcher may be
 * partly filled and start-up should not treat it as complete.
 */
#include "commands/register_all.hpp"

#include "commands/ask_panel.hpp"
#include "commands/auth.hpp"
#include "commands/chat_transfer.hpp"
#include "commands/context_capture.hpp"
#include "commands/liveness.hpp"
#include "commands/locale.hpp"
#include "commands/logging.hpp"
#include "commands/mic_monitoring.hpp"
#include "commands/notification.hpp"
#include "commands/permissions.hpp"
#include "commands/recording.hpp"
#include "commands/recording_controls.hpp"
#include "commands/recording_misc.hpp"
#include "commands/recording_state.hpp"
#include "commands/screenshots.hpp"
#include "commands/settings.hpp"
#include "commands/version.hpp"
#include "commands/window.hpp"

namespace pexalo {

// A new group needs its header included above and one line here that returns on error like its
// neighbours; a result that is dropped would hide a failed registration.
std::expected<void, std::string> register_all_commands(Dispatcher& dispatcher) {
  (void)dispatcher;
  // Each command group adds its registration here, in the order of the command table.
  if (auto r = register_liveness_commands(dispatcher); !r) return r;
  if (auto r = register_logging_commands(dispatcher); !r) return r;
  if (auto r = register_settings_commands(dispatcher); !r) return r;
  if (auto r = register_version_commands(dispatcher); !r) return r;
  if (auto r = register_locale_commands(dispatcher); !r) return r;
  if (auto r = register_auth_commands(dispatcher); !r) return r;
  if (auto r = register_permissions_commands(dispatcher); !r) return r;
  if (auto r = register_mic_monitoring_commands(dispatcher); !r) return r;
  if (auto r = register_notification_commands(dispatcher); !r) return r;
  // For example, an error here comes after nine groups have run, and the eight that follow are not
  // reached.
  if (auto r = register_recording_misc_commands(dispatcher); !r) return r;
  if (auto r = register_recording_read_commands(dispatcher); !r) return r;
  if (auto r = register_recording_commands(dispatcher); !r) return r;
  if (auto r = register_recording_control_commands(dispatcher); !r) return r;
  if (auto r = register_ask_panel_commands(dispatcher); !r) return r;
  if (auto r = register_window_commands(dispatcher); !r) return r;
  if (auto r = register_chat_transfer_commands(dispatcher); !r) return r;
  if (auto r = register_context_capture_commands(dispatcher); !r) return r;
  if (auto r = register_screenshot_commands(dispatcher); !r) return r;
  // Reached only when each group has reported success.
  return {};
}

}  // namespace pexalo
