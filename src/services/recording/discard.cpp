// Discard: marks the session discarded before anything else, asks the service to delete the
// meeting and cleans up with the backlog wiped; a failure a later attempt may overcome leaves a
// failed discard that the next call retries.

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/log.hpp"
#include "services/recording/recording_service.hpp"
#include "services/upload/transcription_service.hpp"
#include "services/upload/upload_errors.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::recording";

}  // namespace

void RecordingService::mark_discard_failed() {
  auto rs = app_.container->state->recording_state->write();
  rs->is_discarding = false;
  rs->discard_failed = true;
}

std::expected<void, AppError> RecordingService::discard_recording() {
  log_info(kTarget, "Attempting to discard recording...");
  std::optional<std::string> id;
  uint64_t epoch = 0;
  {
    auto rs = app_.container->state->recording_state->write();
    if (rs->is_discarding) return std::unexpected(AppError::recording("Discard already in progress"));
    if (rs->is_finalizing) return std::unexpected(AppError::recording("Finalization already in progress"));
    if (rs->discard_failed) {
      log_info(kTarget, "Retrying previously failed discard");
    } else if (!rs->is_recording) {
      return std::unexpected(AppError::recording("No recording in progress"));
    }
    rs->is_discarding = true;
    rs->discard_failed = false;
    // Marked first: from here no chunk is uploaded and no session is started from this audio.
    rs->session_discarded = true;
    id = rs->transcription_id;
    epoch = rs->session_epoch;
  }
  // Kept beyond this session: its tasks may outlive the clean-up wait and the next start.
  mark_discarded(epoch);
  if (!id) {
    log_warn(kTarget, "No transcription ID found, cleaning up state anyway");
    cleanup_recording_state(false);
    return {};
  }

  auto deleted = transcription_->discard_transcription(*id);
  if (deleted) {
    log_info(kTarget, "Transcription discarded successfully");
    cleanup_recording_state(false);
    emit("recording-discarded", nlohmann::json{{"transcription_id", *id}}, "Failed to emit recording-discarded event: {}");
    update_tray("Failed to update system tray menu after discarding recording: {}");
    return {};
  }
  const AppError& error = deleted.error();
  if (is_client_error(error)) {
    log_warn(kTarget, "Client error encountered during discard, cleaning up locally: {}", error.display());
    // The session is marked discarded already; cleanup removes its folder and backlog.
    cleanup_recording_state(false);
    update_tray("Failed to update system tray menu after cleanup: {}");
    return std::unexpected(error);
  }
  log_error(kTarget, "Discard failed: {}", error.display());
  mark_discard_failed();
  return std::unexpected(error);
}

}  // namespace pexalo
