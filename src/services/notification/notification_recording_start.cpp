/*
 * Starts a recording through a replaceable callback and then tidies the desktop around it. The
 * callback is the only state held here, shared by the setter and handle_start_recording_action
 * under one mutex. handle_post_recording_setup is a separate step that the start does not call
 * itself; it works through the app's shell and hooks.
 */
#include "services/notification/notification_recording_start.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/log.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::notification_recording_start";

// Guards g_starter, which may be replaced while another thread is starting a recording.
std::mutex g_starter_mutex;
RecordingStarter g_starter;

}  // namespace

void set_notification_recording_starter(RecordingStarter starter) {
  std::lock_guard lock(g_starter_mutex);
  g_starter = std::move(starter);
}

std::expected<void, AppError> handle_start_recording_action(App& app) {
  log_info(kTarget, "User clicked start recording from notification");
  RecordingStarter starter;
  {
    // Copies the callback under the lock and calls it after release, so a slow start doesn't block
    // the setter and a starter that sets a new one cannot deadlock.
    std::lock_guard lock(g_starter_mutex);
    starter = g_starter;
  }
  std::expected<void, AppError> started =
      starter ? starter(app) : std::unexpected(AppError::internal("the recording service is not available"));
  if (!started) {
    const std::string text = started.error().display();
    log_error(kTarget, "Failed to start recording from notification: {}", text);
    return std::unexpected(AppError::recording("Failed to start recording: " + text));
  }
  log_info(kTarget, "Successfully started recording from microphone monitoring notification");
  // The recording is already running here, so a failed emit is logged and the call still succeeds.
  if (auto r = app.shell->emit_all(kRecordingStartedFromNotificationEvent, nlohmann::json(nullptr)); !r) {
    log_error(kTarget, "Failed to emit recording started event: {}", r.error());
  }
  return {};
}

std::expected<void, AppError> handle_post_recording_setup(App& app, std::string_view source) {
  Shell& shell = *app.shell;
  if (shell.has_window("main")) {
    if (auto visible = shell.is_window_visible("main"); visible && *visible) {
      log_info(kTarget, "Hiding main window after starting recording from {}", source);
      if (auto r = shell.hide_window("main"); !r) log_error(kTarget, "Failed to hide main window: {}", r.error());
      log_info(kTarget, "Main window hidden but keeping its taskbar entry for proper overlay function");
    }
  }
  // Without hooks there is no overlay or tray to update; the main window has been hidden by then
  // and the call succeeds.
  if (!app.hooks) return {};
  if (auto r = app.hooks->set_overlay_to_default_position(); !r) {
    log_error(kTarget, "Failed to set overlay to default position after {} recording: {}", source, r.error());
  }
  // Without a container the visibility step is skipped, but the tray menu is still rebuilt.
  if (app.container) {
    if (auto r = app.hooks->update_overlay_visibility(); !r) {
      log_error(kTarget, "Failed to update overlay visibility after {} recording: {}", source, r.error());
      return std::unexpected(AppError::window("Failed to update overlay visibility: " + r.error()));
    }
  }
  if (auto r = app.hooks->update_system_tray_menu(); !r) {
    log_error(kTarget, "Failed to update system tray menu after {} recording: {}", source, r.error());
  }
  return {};
}

}  // namespace pexalo
