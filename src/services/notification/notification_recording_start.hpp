#pragma once
// Starting a recording from the notification panel or the tray's take-notes item, and preparing
// the desktop for it afterwards (main window hidden, overlay placed and shown by its rule, tray
// menu rebuilt).

#include <expected>
#include <functional>
#include <string_view>

#include "app/error.hpp"

namespace pexalo {

struct App;

inline constexpr std::string_view kRecordingStartedFromNotificationEvent = "recording-started-from-notification";

// Starts a recording (the recording service's start_recording). The assembly sets it once the
// recording service exists; until then a start fails.
using RecordingStarter = std::function<std::expected<void, AppError>(App&)>;
void set_notification_recording_starter(RecordingStarter starter);

// Starts the recording and, on success, emits "recording-started-from-notification". The error is
// AppError::Recording "Failed to start recording: {start error's display text}".
std::expected<void, AppError> handle_start_recording_action(App& app);

// Hides a visible main window, places the overlay at its default position, applies the overlay
// visibility rule and rebuilds the tray menu. Only a failed overlay visibility fails it
// (AppError::Window "Failed to update overlay visibility: {}"), and the tray is then left alone;
// every other failure is logged. `source` names the caller in log lines ("notification",
// "system tray").
std::expected<void, AppError> handle_post_recording_setup(App& app, std::string_view source);

}  // namespace pexalo
