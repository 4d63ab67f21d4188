/*
 * Wires recording into the application handle and, for a signed-in user, starts the recovery of
 * leftover recordings; both functions rely on a filled container.
 */
#include "startup/assembly.hpp"

#include "base/log.hpp"
#include "services/notification/notification_recording_start.hpp"
#include "services/recording/auto_pause.hpp"
#include "services/recording/recording_service.hpp"
#include "services/recording/session_recovery.hpp"
#include "services/signin/auth_service.hpp"

namespace pexalo {

void assemble_recording(App& app) {
  create_recording_service(app);
  app.meeting_recording = make_meeting_recording_link(app);
  // Looks the service up at each call instead of capturing it, so an empty slot gives an error.
  set_notification_recording_starter([](App& a) -> std::expected<void, AppError> {
    const auto service = a.container->recording_service;
    if (!service) return std::unexpected(AppError::internal("the recording service is not available"));
    return service->start_recording();
  });
}

void start_session_recovery_if_signed_in(App& app) {
  if (!app.container->auth_service) return;
  // The owner is settled before the task is spawned, so the recovery works for this user.
  const auto owner = signed_in_session_owner(*app.container->auth_service);
  if (!owner) {
    log_info("pexalo::recovery", "No signed-in user: recordings left by an earlier run wait for the next start");
    return;
  }
  spawn_session_recovery(app, *owner);
}

}  // namespace pexalo
