/*
 * Adapts page calls to the notification panel. A handler reads its arguments, if it takes some,
 * runs its operation and turns the outcome into the page's answer: JSON null, or a rejection with
 * the error text. Starting a recording is the one handler that chains two steps, and it stops at
 * the first that fails. Nothing here keeps state of its own between calls.
 */
#include "commands/notification.hpp"

#include "base/log.hpp"
#include "services/notification/notification_panel.hpp"
#include "services/notification/notification_recording_start.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::commands::notification";
using json = nlohmann::json;

// These operations have no value to return, so success becomes JSON null; the error text passes
// through unchanged.
CommandResult unit(const std::expected<void, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return json(nullptr);
}

// Reads "title" then "appName" and runs `show` with them.
template <class F>
CommandResult with_title_and_app(CommandCall& c, F show) {
  // If both arguments are unreadable, the page hears about the title only. `show` runs only when
  // both could be read.
  auto title = c.args.get<std::string>("title");
  if (!title) return std::unexpected(title.error());
  auto app_name = c.args.get<std::string>("appName");
  if (!app_name) return std::unexpected(app_name.error());
  return unit(show(c.app, std::move(*title), std::move(*app_name)));
}

CommandResult start_recording_from_notification(CommandCall& c) {
  log_info(kTarget, "Handling start recording from notification");
  if (auto r = handle_start_recording_action(c.app); !r) {
    const std::string text = r.error().display();
    log_error(kTarget, "Failed to handle start recording action: {}", text);
    return std::unexpected("Failed to start recording: " + text);
  }
  // Reached only after the recording has started. A failure here rejects the command, but this
  // handler does not undo the first step.
  if (auto r = handle_post_recording_setup(c.app, "notification"); !r) {
    const std::string text = r.error().display();
    log_error(kTarget, "Failed to complete post-recording setup: {}", text);
    return std::unexpected("Failed to complete post-recording setup: " + text);
  }
  return json(nullptr);
}

}  // namespace

std::expected<void, std::string> register_notification_commands(Dispatcher& dispatcher) {
  const std::pair<std::string_view, CommandHandler> commands[] = {
      {"notification_react_ready",
       [](CommandCall&) { return unit(notification_service()->notification_react_ready()); }},
      {"test_notification_native", [](CommandCall& c) { return unit(notification_service()->test_notification(c.app)); }},
      {"close_notification_panel", [](CommandCall& c) { return unit(notification_service()->close_panel(c.app)); }},
      {"show_meeting_end_notification_native",
       [](CommandCall& c) { return with_title_and_app(c, show_meeting_end_notification_native); }},
      {"show_notification_native", [](CommandCall& c) { return with_title_and_app(c, show_notification_native); }},
      {"init_notification_panel", [](CommandCall& c) { return unit(notification_service()->init_panel(c.app)); }},
      {"handle_start_recording_from_notification", start_recording_from_notification},
  };
  // The first refused name ends the loop with its error; the names after it are not added.
  for (const auto& [name, handler] : commands) {
    if (auto r = dispatcher.add(name, handler); !r) return r;
  }
  return {};
}

}  // namespace pexalo
