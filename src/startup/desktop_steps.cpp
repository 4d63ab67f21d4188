/*
 * Carries out the start-up steps, most of them through one DesktopIntegration object that
 * create_services builds with a set of callbacks into the recording service and the ask panel.
 * create_services has to run first: the window, tray, quit and autostart steps dereference the
 * optional without a check. The recording callbacks turn an AppError into its display text,
 * because their signatures carry errors as plain strings.
 */
#include "startup/desktop_steps.hpp"

#include "desktop/global_shortcuts.hpp"
#include "services/ask_panel/ask_panel_service.hpp"
#include "services/notification/notification_events.hpp"
#include "services/notification/notification_recording_start.hpp"
#include "services/recording/recording_service.hpp"
#include "startup/assembly.hpp"

namespace pexalo {

namespace {

// The callbacks capture the App handle by reference, so they may be called only while it lives.
DesktopServices desktop_services(App& app) {
  DesktopServices services;
  services.recording.stop_recording = [&app]() -> std::expected<void, std::string> {
    const auto service = app.container->recording_service;
    if (!service) return std::unexpected(std::string("the recording service is not available"));
    if (auto r = service->stop_recording(); !r) return std::unexpected(r.error().display());
    return {};
  };
  services.recording.keep_unsent_audio = [&app] {
    // This callback has no way to report an error, so a missing service is passed over.
    if (const auto service = app.container->recording_service) service->keep_unsent_audio();
  };
  services.recording.start_recording = [&app]() -> std::expected<void, std::string> {
    if (auto r = handle_start_recording_action(app); !r) return std::unexpected(r.error().display());
    return {};
  };
  services.recording.post_recording_setup = [&app](std::string_view source) -> std::expected<void, std::string> {
    if (auto r = handle_post_recording_setup(app, source); !r) return std::unexpected(r.error().display());
    return {};
  };
  services.ask_panel.show = [&app] { return show_ask_pexalo_panel(app); };
  services.ask_panel.set_expanded = [&app](bool expanded) { return set_ask_pexalo_panel_expanded(app, expanded); };
  services.ask_panel.toggle = [&app] { return toggle_ask_pexalo_panel(app); };
  services.ask_panel.is_visible = [&app] { return ask_panel_service()->is_panel_visible(app); };
  services.ask_panel.is_expanded = []() -> std::expected<bool, std::string> { return ask_panel_service()->is_panel_expanded(); };
  services.ask_panel.hide = [&app] { return ask_panel_service()->hide_panel(app); };
  return services;
}

}  // namespace

DesktopSetupSteps::DesktopSetupSteps(std::vector<std::string> launch_args, SystemEvents& system_events)
    : launch_args_(std::move(launch_args)), system_events_(system_events) {}

std::expected<void, AppError> DesktopSetupSteps::create_services(App& app) {
  assemble_recording(app);
  desktop_.emplace(app, desktop_services(app));
  // Takes the place of the null hooks set by run_application. The pointer leads into this object's
  // own optional, so the object has to stay at its address while the hooks are in use.
  app.hooks = &*desktop_;
  return {};
}

std::expected<void, AppError> DesktopSetupSteps::initialize_windows(App&) {
  desktop_->install_handlers();
  desktop_->initialize_windows(launch_args_);
  return {};
}

std::expected<void, AppError> DesktopSetupSteps::create_system_tray(App&) { return desktop_->create_system_tray(); }

void DesktopSetupSteps::setup_tray_event_handler(App&) { desktop_->setup_tray_event_handler(); }

std::expected<void, AppError> DesktopSetupSteps::setup_quit_handler(App&) {
  // System events are started only once the quit handler is set up, because both callbacks go
  // straight to it; a failed setup returns without starting them.
  if (auto r = desktop_->setup_quit_handler(); !r) return r;
  system_events_.start([this](std::string_view reason) { desktop_->quit_handler().handle_system_quit(reason); },
                       [this] { desktop_->quit_handler().handle_wake(); });
  return {};
}

void DesktopSetupSteps::verify_autostart_on_startup(App&) { desktop_->verify_autostart_on_startup(); }

// The qualified name reaches the free function; unqualified, the call would find this member again
// and recurse without end. The same holds for register_global_shortcuts below.
void DesktopSetupSteps::setup_notification_event_listeners(App& app) { pexalo::setup_notification_event_listeners(app); }

std::expected<void, AppError> DesktopSetupSteps::register_global_shortcuts(App& app) {
  return pexalo::register_global_shortcuts(app);
}

void DesktopSetupSteps::start_session_recovery(App& app) { start_session_recovery_if_signed_in(app); }

}  // namespace pexalo
