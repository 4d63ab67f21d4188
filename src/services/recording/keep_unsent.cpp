// Ending the process while a recording runs: capture stops, and every sample not yet at the
// service is written to the session's chunk store before anything waits for the network, so the
// next start uploads what this run could not.

#include "app/app.hpp"
#include "audio/stream.hpp"
#include "base/log.hpp"
#include "services/recording/recording_service.hpp"
#include "services/upload/chunk_store.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::recording";

}  // namespace

void RecordingService::stop_capture() {
  std::shared_ptr<AudioStream> mic, system;
  {
    auto as = app_.container->state->audio_state->write();
    // The flag stays in place: finalization still finds the pipeline it has to wait for.
    if (as->pipeline_running) as->pipeline_running->store(false);
    mic = std::move(as->mic_stream);
    system = std::move(as->system_stream);
  }
  if (!mic && !system) return;
  if (mic) {
    if (auto r = mic->stop(); !r) log_error(kTarget, "Failed to stop mic stream: {}", r.error());
  }
  if (system) {
    if (auto r = system->stop(); !r) log_error(kTarget, "Failed to stop system stream: {}", r.error());
  }
  log_info(kTarget, "Capture stopped: microphone and system audio are closed");
}

void RecordingService::keep_unsent_audio() {
  uint64_t epoch = 0;
  {
    auto rs = app_.container->state->recording_state->read();
    if (!rs->is_recording && !rs->finalization_failed) return;
    epoch = rs->session_epoch;
  }
  if (is_discarded(epoch)) return;  // discarded audio is never written again
  log_info(kTarget, "[QUIT] Keeping the recording's audio that is not at the service yet");
  {
    // From here on the chunk sender writes what it takes instead of uploading it.
    std::lock_guard handoff(handoff_mutex_);
    quitting_ = true;
  }
  stop_capture();

  // The processing loop cuts its last chunk and closes the chunk channel; whatever the chunk
  // sender has not taken yet is written here instead of waiting behind its uploads.
  size_t kept = 0;
  std::shared_ptr<ChunkReceiver> chunks;
  if (auto book = book_of(epoch)) chunks = book->chunks.lock();
  if (chunks) {
    const TimePoint deadline = app_.clock->deadline_after(kQuitLoopWait);
    for (;;) {
      const TimePoint now = app_.clock->now();
      const RecvStatus ready = chunks->wait_ready(deadline > now ? deadline - now : Duration::zero());
      if (ready == RecvStatus::Closed) break;
      if (ready == RecvStatus::Timeout) {
        log_error(kTarget, "[QUIT] The audio pipeline did not hand over its last chunk within {}s",
                  std::chrono::duration_cast<std::chrono::seconds>(kQuitLoopWait).count());
        break;
      }
      std::lock_guard handoff(handoff_mutex_);
      auto received = chunks->try_recv();
      if (received.status != RecvStatus::Item) continue;
      keep_chunk(epoch, std::move(*received.item));
      ++kept;
    }
  }
  {
    // A chunk the sender took meanwhile is written under the same lock: taking it waits for that.
    std::lock_guard handoff(handoff_mutex_);
  }
  const size_t written = keep_unwritten_backlog(epoch);
  log_info(kTarget, "[QUIT] Audio kept for the next start: {} chunk(s) from the pipeline, {} from memory", kept,
           written);
}

void RecordingService::keep_chunk(uint64_t epoch, AudioChunk chunk) {
  const uint64_t key = chunk_key(epoch, chunk.sequence);
  if (!chunk.stored_at_cut) {
    enqueue(epoch, std::move(chunk.samples), key, 0);
    return;
  }
  // Stored when it was cut (written again here only if that write failed).
  const auto file = current_file(epoch, chunk.file);
  enqueue(epoch, std::move(chunk.samples), key, 0, file);
  land_in_flight(key, file ? file : chunk.file);
}

size_t RecordingService::keep_unwritten_backlog(uint64_t epoch) {
  std::shared_ptr<ChunkStore> store;
  std::vector<FailedChunk> unwritten;
  {
    auto rs = app_.container->state->recording_state->read();
    if (rs->session_epoch != epoch) return 0;
    store = rs->chunk_store;
    for (const auto& c : rs->failed_chunk_queue) {
      if (!c.path) unwritten.push_back(c);
    }
  }
  if (unwritten.empty() || is_discarded(epoch)) return 0;
  if (!store) {
    log_error(kTarget, "[QUIT] {} chunk(s) held in memory have no session folder to go to", unwritten.size());
    return 0;
  }
  (void)ensure_owner(epoch, store->dir());
  size_t written = 0;
  for (auto& c : unwritten) {
    // Listed as in flight while its queue entry has no path yet, so a retry pass that scans the
    // folder meanwhile does not take the file for a second copy.
    const auto planned = store->dir() / (c.id + ".bin");
    {
      std::lock_guard lock(books_mutex_);
      in_flight_paths_.insert(planned);
    }
    auto put = store->put(c.id, PersistedChunk{c.retry_count, c.captured_at_unix_ms, c.samples});
    auto rs = app_.container->state->recording_state->write();
    {
      std::lock_guard lock(books_mutex_);
      in_flight_paths_.erase(planned);
    }
    if (!put) {
      log_error(kTarget, "[QUIT] Failed to write a chunk held in memory: {}", put.error().message);
      continue;
    }
    bool found = false;
    if (rs->session_epoch == epoch) {
      for (auto& q : rs->failed_chunk_queue) {
        if (q.id == c.id && !q.path) {
          q.path = *put;
          found = true;
        }
      }
    }
    // Gone from the queue meanwhile: a retry pass has it in hand.
    if (found) {
      ++written;
    } else {
      store->remove(*put);
    }
  }
  return written;
}

}  // namespace pexalo
