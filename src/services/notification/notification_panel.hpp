#pragma once
// The notification panel: the small card of the window "notification" at the top-right of the
// primary monitor that offers to take notes when a meeting starts, to finalise them when it ends,
// and warns about silence or an automatic pause.
//
// Every show sequence runs the one-time set-up, places the window, emits the payload event that
// tells the page what to draw, shows the window and starts a pointer tracker that emits
// "native-mouse-enter" / "native-mouse-exit" while the card is visible. The meeting-start card
// waits (at most 20 checks 100 ms apart, on the app's clock) for the page's ready signal; the
// other cards never wait. The page hides the card through close_panel.
//
// Threads: every operation may be called from any thread. The set-up runs once per service
// (std::call_once; concurrent first callers wait for it); its window part runs on the main thread,
// inline when already there, else queued ahead of the caller's later window operations. The ready
// flag is a plain atomic. The delayed show and the trackers are detached executor tasks; they end
// on their own (shown, window hidden or gone) or when the service is destroyed.

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/cancellation.hpp"
#include "base/clock.hpp"
#include "platform/shell.hpp"

namespace pexalo {

struct App;

using PanelResult = std::expected<void, std::string>;

inline constexpr std::string_view kShowNotificationNativeEvent = "show-notification-native";
inline constexpr std::string_view kShowMeetingEndNotificationNativeEvent = "show-meeting-end-notification-native";
inline constexpr std::string_view kShowSilenceWarningNativeEvent = "show-silence-warning-native";
inline constexpr std::string_view kShowAutoPauseReminderNativeEvent = "show-auto-pause-reminder-native";
inline constexpr std::string_view kNativeMouseEnterEvent = "native-mouse-enter";
inline constexpr std::string_view kNativeMouseExitEvent = "native-mouse-exit";

// Whether the pointer is over a window's frame; points on the edge count as inside. Physical
// pixels.
bool pointer_over_window(Point pointer, Point window_position, Size window_size);

class NotificationService {
 public:
  static constexpr double kRightMargin = 0.0;
  static constexpr double kTopMargin = 50.0;
  static constexpr int kReadyAttempts = 20;
  static constexpr Duration kReadyPoll = std::chrono::milliseconds(100);
  static constexpr Duration kTrackerPeriod = std::chrono::milliseconds(100);

  NotificationService();
  // Ends the delayed shows and trackers still running at their next wake-up.
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  // The one-time set-up; always succeeds (failures are logged, and the set-up counts as done).
  PanelResult init_panel(App& app);
  // Meeting start. Before the page has signalled ready it schedules the show and succeeds at once.
  PanelResult show_notification(App& app, std::string title, std::string app_name);
  PanelResult show_meeting_end_notification(App& app, std::string title, std::string app_name);
  PanelResult show_auto_pause_reminder_notification(App& app);
  PanelResult show_silence_warning_notification(App& app);
  // Hides the window; needs no set-up. Errors: "Notification window not found",
  // "Failed to hide window: {}".
  PanelResult close_panel(App& app);
  PanelResult position_panel(App& app, double right_margin, double top_margin);
  // The sample meeting card, "Meeting detected" / "Chrome, Zoom", through show_notification.
  PanelResult test_notification(App& app);
  PanelResult notification_react_ready();

  // The meeting-start show sequence without the ready wait.
  PanelResult show_notification_internal(App& app, const std::string& title, const std::string& app_name);
  // Starts a pointer tracker for the window; returns at once.
  void start_native_mouse_monitoring(App& app, std::string label);

  bool react_ready() const { return state_->react_ready.load(); }

 private:
  // What the detached tasks share with the service; they hold it, so it outlives the service.
  struct State {
    std::once_flag init;
    std::atomic<bool> react_ready{false};
    CancellationToken stop;
  };
  static void run_setup(State& state, App& app);
  static PanelResult show_internal(State& state, App& app, const std::string& title, const std::string& app_name);
  static PanelResult show_sequence(State& state, App& app, std::string_view event, const nlohmann::json& payload);
  static void start_tracker(const std::shared_ptr<State>& state, App& app, std::string label);

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The process-wide panel service, created on first use; every command, listener and the
// minimum-version restriction reach the panel through it.
std::shared_ptr<NotificationService> notification_service();
// Replaces the process-wide service (tests start each case from a fresh one).
void replace_notification_service(std::shared_ptr<NotificationService> service);

// The meeting-start and meeting-end shows of the process-wide panel service (the commands of the
// same names and the notification listeners).
PanelResult show_notification_native(App& app, std::string title, std::string app_name);
PanelResult show_meeting_end_notification_native(App& app, std::string title, std::string app_name);

}  // namespace pexalo
