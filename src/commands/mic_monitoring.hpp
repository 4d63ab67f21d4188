#pragma once
// Meeting-detection commands: start_mic_monitoring, stop_mic_monitoring, the conditional starts
// after sign-in and after the permission step (start_mic_monitoring_if_authenticated,
// start_mic_monitoring_after_permissions), is_mic_monitoring_active, get_mic_monitoring_enabled,
// get_mic_usage_status and trigger_manual_mic_detection.
//
// The meeting monitor lives in AppState::mic_monitor. Starting holds the slot's write lock until
// the new monitor is in it, so concurrent starts make exactly one monitor; stopping takes the
// monitor out under the lock and stops it after releasing it. The user's wish is the settings key
// mic_monitoring_enabled: start writes true, stop writes false, both best effort (a store that
// cannot be opened or saved changes nothing and is not reported).

#include <expected>
#include <string>

#include "ipc/dispatcher.hpp"

namespace pexalo {

struct App;

// Starts monitoring (or finds it running) and stores the wish as on. The error is the rejection
// text of the command.
std::expected<void, std::string> start_mic_monitoring(App& app);

// Takes the monitor out of the slot and stops it; the stored wish is left alone. For sign-out.
std::expected<void, std::string> stop_mic_monitoring_service(App& app);

// Stops the monitor where it is (it stays in the slot, stopped, and a later start replaces it).
// For the minimum-version restriction. Never fails.
void stop_mic_monitor_in_place(App& app);

std::expected<void, std::string> register_mic_monitoring_commands(Dispatcher& dispatcher);

}  // namespace pexalo
