// The local tear-down that returns the recording service to idle, and the capture-failure
// teardown that ends a recording whose capture failed.

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/version_gate.hpp"
#include "audio/stream.hpp"
#include "base/log.hpp"
#include "platform/power.hpp"
#include "services/recording/recording_service.hpp"
#include "services/upload/chunk_store.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::recording";

}  // namespace

// Works in two phases: first the audio side is detached, stopped and given a bounded time to
// drain, then the recording state is reset. The drain comes first because enqueue accepts a failed
// chunk into the queue only while is_recording is true and the epoch matches. keep_backlog decides
// whether the chunk folder and the chunks held only in memory outlive the session.
void RecordingService::cleanup_recording_state(bool keep_backlog) {
  // Everything is taken out under the locks and acted on after they are released.
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<AudioStream> mic, system;
  std::optional<Receiver<bool>> done;
  {
    auto as = app_.container->state->audio_state->write();
    // Moving the shared pointers out leaves null behind, so a second cleanup finds no flag to
    // clear and no stream to stop.
    running = std::move(as->pipeline_running);
    mic = std::move(as->mic_stream);
    system = std::move(as->system_stream);
    as->mic_buffer.reset();
    as->system_buffer.reset();
    done = std::move(as->pipeline_done_rx);
    // A moved-from optional still holds a value, so it needs this reset; otherwise a later cleanup
    // would wait on a spent receiver.
    as->pipeline_done_rx.reset();
  }
  if (running) running->store(false);
  if (mic) {
    if (auto r = mic->stop(); !r) log_error(kTarget, "Failed to stop mic stream during cleanup: {}", r.error());
  }
  if (system) {
    if (auto r = system->stop(); !r) log_error(kTarget, "Failed to stop system stream during cleanup: {}", r.error());
  }
  // Without a receiver there is nothing to wait for. Signal, closed channel and timeout all lead
  // on to the state reset.
  if (done) {
    auto signal = done->recv_for(kCleanupDrainTimeout);
    if (signal.status == RecvStatus::Item) {
      log_info(kTarget, "[CLEANUP] Audio pipeline drained successfully");
    } else if (signal.status == RecvStatus::Closed) {
      log_warn(kTarget, "[CLEANUP] Pipeline completion channel closed without signal");
    } else {
      log_warn(kTarget, "[CLEANUP] Audio pipeline drain timed out after {}s; proceeding with state reset",
               std::chrono::duration_cast<std::chrono::seconds>(kCleanupDrainTimeout).count());
    }
    done.reset();
  }

  std::optional<uint32_t> power;
  uint64_t epoch = 0;
  std::vector<FailedChunk> unwritten;
  {
    auto rs = app_.container->state->recording_state->write();
    // Taken under the same lock as the queue, since persist_orphan runs after the release and must
    // still name the session the chunks came from.
    epoch = rs->session_epoch;
    // From here enqueue sees this epoch as ended: a failed chunk without a file goes to
    // persist_orphan, unless the session is marked discarded.
    rs->is_recording = false;
    rs->is_paused = false;
    rs->transcription_id.reset();
    rs->started_at.reset();
    rs->is_finalizing = false;
    rs->is_discarding = false;
    rs->finalization_failed = false;
    rs->discard_failed = false;
    // Purge: the folder goes (under the lock, so nothing is queued meanwhile) or stays.
    std::shared_ptr<ChunkStore> store = std::move(rs->chunk_store);
    rs->chunk_store.reset();
    if (!keep_backlog && store) store->clear_all();
    const size_t n = rs->failed_chunk_queue.size();
    if (n > 0) {
      log_warn(kTarget, "Purged {} failed chunks from memory ({} disk)", n, keep_backlog ? "kept on" : "wiped");
      // A discarded session loses its memory-only chunks even when keep_backlog is true.
      // Otherwise, of 5 queued chunks with 3 on disk, the 2 without a path are saved and all 5
      // leave the queue.
      if (keep_backlog && !rs->session_discarded) {
        for (auto& c : rs->failed_chunk_queue) {
          if (!c.path) unwritten.push_back(std::move(c));
        }
      }
      rs->failed_chunk_queue.clear();
    }
    // The exchange empties the field, so each id is released by one cleanup only.
    power = std::exchange(rs->power_assertion_id, std::nullopt);
  }
  // Chunks that never reached the disk are written to the session's folder before they go.
  for (auto& c : unwritten) persist_orphan(epoch, std::move(c.samples), c.captured_at_unix_ms, c.retry_count);
  if (power) {
    if (app_.power) app_.power->release(*power);
    log_info(kTarget, "Power assertion released (id: {}) - system sleep allowed", *power);
  }
  log_info(kTarget, "Recording state cleaned up successfully");

  // The task captures the App pointer and not the service, so it does not depend on this object's
  // lifetime, but the App must outlive it.
  App* app = &app_;
  if (app->executor) app->executor->spawn([app] { run_deferred_version_check(*app); }, "deferred-version-check");
}

void RecordingService::spawn_capture_failure_teardown(std::string stage, bool discard) {
  // Keeps the service alive until the task has run; the object must therefore be owned by a
  // shared_ptr.
  auto self = shared_from_this();
  if (!app_.executor) {
    run_capture_failure_teardown(stage, discard);
    return;
  }
  app_.executor->spawn([self, stage = std::move(stage), discard] { self->run_capture_failure_teardown(stage, discard); },
                       "capture-failure-teardown");
}

void RecordingService::run_capture_failure_teardown(const std::string& stage, bool discard) {
  // Read before the teardown, because a cleanup clears the id that the event below reports.
  std::optional<std::string> id = app_.container->state->recording_state->read()->transcription_id;
  auto result = discard ? discard_recording() : stop_recording();
  std::string cleanup = "ok";
  if (!result) {
    const std::string text = result.error().display();
    // Matches the wording of errors such as "Discard already in progress"; rewording them would
    // send this case on to the checks below and possibly a forced cleanup.
    if (text.find("already in progress") != std::string::npos) {
      log_warn(kTarget, "[CAPTURE SENTINEL] Another teardown owns the session ({}); leaving cleanup to it", text);
      cleanup = "owned_elsewhere";
    } else {
      bool retry = false;
      {
        auto rs = app_.container->state->recording_state->read();
        // mark_discard_failed sets such a flag, whereas a client error during discard has already
        // cleaned up and cleared both, so that case takes the forced branch.
        retry = rs->finalization_failed || rs->discard_failed;
      }
      if (retry) {
        log_warn(kTarget,
                 "[CAPTURE SENTINEL] Teardown after capture failure failed ({}); leaving the retryable finalize/discard "
                 "state so the user can retry",
                 text);
        cleanup = "retry_available";
      } else {
        log_error(kTarget,
                  "[CAPTURE SENTINEL] Teardown after capture failure failed ({}); forcing state cleanup so the app is "
                  "usable without a restart",
                  text);
        // A failed stop keeps the backlog, a failed discard wipes it.
        cleanup_recording_state(!discard);
        cleanup = "forced";
      }
    }
  }
  // Sent for every outcome; "action" names what was requested, even when "cleanup" says
  // retry_available.
  if (app_.shell) {
    (void)app_.shell->emit_all("capture-failure-resolved",
                               nlohmann::json{{"action", discard ? "discarded" : "finalized"},
                                              {"cleanup", cleanup},
                                              {"stage", stage},
                                              {"transcription_id", id ? nlohmann::json(*id) : nlohmann::json(nullptr)}});
  }
}

}  // namespace pexalo
