// Finalization: stops the pipeline, sends the backlog in rounds, asks the service to process the
// meeting and cleans up; a failure a later attempt may overcome leaves a failed finalization that
// the next call retries.

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/log.hpp"
#include "services/recording/recording_service.hpp"
#include "services/upload/transcription_service.hpp"
#include "services/upload/upload_errors.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::recording";

// The statuses after which the service may well accept the same request later (sign-in renewed,
// permission restored, rate limit over): the session keeps its backlog and may be finalized again.
bool worth_retrying_later(const AppError& error) {
  const std::string text = error.display();
  for (std::string_view status : {"status: 401", "status: 403", "status: 429"}) {
    if (text.find(status) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

void RecordingService::mark_finalization_failed() {
  auto rs = app_.container->state->recording_state->write();
  rs->is_finalizing = false;
  rs->finalization_failed = true;
}

std::expected<void, AppError> RecordingService::stop_recording() {
  log_info(kTarget, "Attempting to stop recording...");
  bool retry = false;
  uint64_t epoch = 0;
  {
    auto rs = app_.container->state->recording_state->write();
    if (rs->is_finalizing) return std::unexpected(AppError::recording("Finalization already in progress"));
    if (rs->is_discarding) return std::unexpected(AppError::recording("Discard already in progress"));
    if (rs->finalization_failed) {
      log_info(kTarget, "Retrying previously failed finalization");
      retry = true;
    } else if (!rs->is_recording) {
      log_error(kTarget, "No recording in progress");
      return std::unexpected(AppError::recording("No recording in progress"));
    }
    rs->is_finalizing = true;
    rs->finalization_failed = false;
    epoch = rs->session_epoch;
  }

  // Drain. A retry waits again only when an earlier attempt timed out before the pipeline ended:
  // the backlog is counted only once the last chunk has been handled.
  {
    std::optional<Receiver<bool>> done;
    {
      auto as = app_.container->state->audio_state->write();
      if (as->pipeline_running && (!retry || as->pipeline_done_rx)) {
        as->pipeline_running->store(false);
        done = std::move(as->pipeline_done_rx);
        as->pipeline_done_rx.reset();
      }
    }
    // The user stopped: the microphone and the system audio close now, whatever finalization
    // meets next. A failed finalization keeps the session's audio and id, never the capture.
    stop_capture();
    if (done) {
      log_info(kTarget, "Waiting for audio pipeline to complete final chunk...");
      auto signal = done->recv_for(kPipelineDrainTimeout);
      if (signal.status == RecvStatus::Item) {
        log_info(kTarget, "Audio pipeline completed successfully");
      } else if (signal.status == RecvStatus::Closed) {
        log_error(kTarget, "Audio pipeline completion channel closed unexpectedly");
      } else {
        log_error(kTarget, "Timeout waiting for audio pipeline to complete");
        {
          auto as = app_.container->state->audio_state->write();
          if (!as->pipeline_done_rx) as->pipeline_done_rx = std::move(done);
        }
        mark_finalization_failed();
        return std::unexpected(AppError::recording("Timeout waiting for audio pipeline to complete"));
      }
    }
  }

  // The id as it is after the drain: the chunk sender may have started the session late.
  std::optional<std::string> id = app_.container->state->recording_state->read()->transcription_id;
  if (!id) {
    // Audio without a session: try once more to start one and upload; only a recording that
    // captured nothing ends here without the service.
    const size_t waiting = backlog_summary(epoch).count;
    if (waiting == 0) {
      log_warn(kTarget, "No transcription ID found, cleaning up state anyway");
      cleanup_recording_state(false);
      return {};
    }
    log_info(kTarget, "{} chunk(s) recorded without a transcription session; starting one before finalizing", waiting);
    auto started = transcription_->start_session();
    if (!started) {
      log_error(kTarget, "Finalization failed: {}", started.error().display());
      mark_finalization_failed();
      return std::unexpected(started.error());
    }
    if (!adopt_transcription_id(epoch, *started)) {
      mark_finalization_failed();
      return std::unexpected(AppError::recording("The recording ended while its session was being started"));
    }
    emit("transcription-session-started", nlohmann::json{{"transcription_id", *started}},
         "Failed to emit transcription-session-started event: {}");
    id = *started;
  }

  log_info(kTarget, "Starting transcription processing after final chunk completion");
  if (auto rounds = retry_failed_chunks_for_finalization(epoch); !rounds) {
    log_error(kTarget, "Failed to send all chunks during finalization: {}", rounds.error().display());
    mark_finalization_failed();
    return rounds;
  }

  auto processed = transcription_->process_audio(*id);
  if (processed) {
    log_info(kTarget, "Transcription processing completed successfully");
    emit("recording-finalized", nlohmann::json{{"transcription_id", *id}}, "Failed to emit recording-finalized event: {}");
    cleanup_recording_state(false);
    update_tray("Failed to update system tray menu after stopping recording: {}");
    return {};
  }
  const AppError& error = processed.error();
  if (is_client_error(error) && !worth_retrying_later(error)) {
    log_warn(kTarget, "Client error encountered during finalization, cleaning up locally: {}", error.display());
    log_warn(kTarget, "Client error during finalization; backlog of {} chunks kept on disk for next session",
             backlog_summary(epoch).count);
    cleanup_recording_state(true);
    update_tray("Failed to update system tray menu after cleanup: {}");
    return std::unexpected(error);
  }
  log_error(kTarget, "Finalization failed: {}", error.display());
  mark_finalization_failed();
  return std::unexpected(error);
}

std::expected<void, AppError> RecordingService::retry_failed_chunks_for_finalization(uint64_t epoch) {
  for (int round = 1; round <= kFinalizationRounds; ++round) {
    size_t n = backlog_summary(epoch).count;
    if (n == 0) {
      if (round >= 2) log_info(kTarget, "All failed chunks sent successfully after {} finalization round(s)", round - 1);
      return {};
    }
    log_info(kTarget, "Finalization retry round {}/{}: {} chunk(s) remaining", round, kFinalizationRounds, n);
    retry_failed_chunks(epoch, 0);
    n = backlog_summary(epoch).count;
    if (n == 0) {
      log_info(kTarget, "All failed chunks sent successfully after finalization round {}", round);
      return {};
    }
    if (round < kFinalizationRounds) {
      log_info(kTarget, "Waiting {}s before next finalization retry round ({} chunk(s) remaining)",
               std::chrono::duration_cast<std::chrono::seconds>(kFinalizationRoundPause).count(), n);
      app_.clock->sleep_for(kFinalizationRoundPause);
    }
  }
  const size_t n = backlog_summary(epoch).count;
  if (n == 0) return {};
  log_error(kTarget, "Failed to send {} audio chunk(s) after {} finalization retry rounds", n, kFinalizationRounds);
  return std::unexpected(AppError::recording(fmt::format(
      "Unable to send {} audio chunk(s) to the server. Please check your internet connection and try again.", n)));
}

}  // namespace pexalo
