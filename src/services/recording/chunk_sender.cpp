// The chunk sender of a recording: takes the processing loop's chunks in order and uploads each
// into its own session, behind whatever of the session still waits in the backlog; starts the
// transcription session late when the recording began without one.

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/file_util.hpp"
#include "base/log.hpp"
#include "services/recording/recording_service.hpp"
#include "services/upload/chunk_store.hpp"
#include "services/upload/transcription_service.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::recording::chunk_sender";

float seconds_of(size_t samples) { return static_cast<float>(samples) / 16000.0f; }

}  // namespace

void RecordingService::run_chunk_sender(uint64_t epoch, ChunkReceiver& chunks, Sender<bool> done) {
  log_info(kTarget, "[CHUNK SENDER] Background chunk sender task started");
  auto& state = *app_.container->state->recording_state;
  for (;;) {
    const RecvStatus ready = chunks.wait_ready(kSenderIdleRetry);
    if (ready == RecvStatus::Closed) break;
    if (ready == RecvStatus::Timeout) {
      // Nothing new: offer what waits in the backlog (chunks the loop could not hand over), and
      // write the chunks that could not be written before (the pass does it even without an id).
      bool live = false;
      {
        auto rs = state.read();
        live = rs->session_epoch == epoch && rs->is_recording;
      }
      if (live && !is_discarded(epoch)) retry_failed_chunks(epoch, 0);
      continue;
    }
    RecvResult<AudioChunk> received;
    {
      // Taking a chunk and having it in the store are one step under the hand-off lock (the
      // cutter stores every chunk as it cuts it; one that came unstored is stored here): the quit
      // path, which takes this lock, never finds a chunk that is neither at the service nor on
      // disk. Once the process is ending, a chunk is kept at once instead of waiting for the network.
      std::lock_guard handoff(handoff_mutex_);
      received = chunks.try_recv();
      if (received.status == RecvStatus::Item && quitting_) {
        keep_chunk(epoch, std::move(*received.item));
        continue;
      }
      if (received.status == RecvStatus::Item && !received.item->stored_at_cut) {
        AudioChunk& c = *received.item;
        c.file = store_before_upload(epoch, c.samples, chunk_key(epoch, c.sequence));
        c.stored_at_cut = true;
      }
    }
    if (received.status != RecvStatus::Item) continue;
    AudioChunk chunk = std::move(*received.item);
    const uint64_t key = chunk_key(epoch, chunk.sequence);
    bool discarded = false;
    bool live = false;
    std::optional<std::string> id;
    discarded = is_discarded(epoch);
    {
      auto rs = state.read();
      live = rs->session_epoch == epoch && rs->is_recording;
      if (live) id = rs->transcription_id;
    }
    if (discarded) {
      log_info(kTarget, "[CHUNK SENDER] Session discarded — dropping chunk ({} samples)", chunk.samples.size());
      if (auto file = current_file(epoch, chunk.file)) ::unlink(file->c_str());
      land_in_flight(key, chunk.file);
      continue;
    }
    if (!live) {
      // Its recording has been cleaned up: the chunk stays in (or goes to) that session's folder,
      // never to a later session.
      const bool on_disk = current_file(epoch, chunk.file).has_value();
      land_in_flight(key, chunk.file);
      if (!on_disk) persist_orphan(epoch, std::move(chunk.samples), key, 0);
      continue;
    }
    log_info(kTarget, "[CHUNK SENDER] Received chunk to send: {} samples ({:.2f}s) {}", chunk.samples.size(),
             seconds_of(chunk.samples.size()), chunk.is_final ? "[FINAL]" : "");
    const bool is_final = chunk.is_final;
    if (!id) {
      log_warn(kTarget, "[CHUNK SENDER] No transcription ID - attempting session retry...");
      id = retry_transcription_session(epoch);
      if (id) log_info(kTarget, "[CHUNK SENDER] ✅ Transcription session retry successful!");
    }
    if (!id) {
      log_warn(kTarget, "[CHUNK SENDER] No transcription ID after retry — persisting chunk to disk (size: {} samples, {:.2f}s)",
               chunk.samples.size(), seconds_of(chunk.samples.size()));
      const auto file = current_file(epoch, chunk.file);
      enqueue(epoch, std::move(chunk.samples), key, 0, file);
      land_in_flight(key, file ? file : chunk.file);
    } else {
      upload_or_queue(epoch, *id, std::move(chunk), key);
    }
    if (is_final) {
      log_info(kTarget, "[CHUNK SENDER] Final chunk processed — keeping the loop alive to drain any remaining queued chunks");
    }
  }

  if (is_discarded(epoch)) {
    log_info(kTarget, "[CHUNK SENDER] Session discarded — skipping final retry pass");
  } else {
    log_info(kTarget, "[CHUNK SENDER] Channel drained — running final retry pass");
    retry_failed_chunks(epoch, 3);
  }
  log_info(kTarget, "[CHUNK SENDER] Final retry pass complete — signaling pipeline completion");
  if (done.try_send(true) != SendStatus::Ok) {
    log_error(kTarget, "[CHUNK SENDER] Failed to signal completion: {}", "channel closed");
  }
  log_info(kTarget, "[CHUNK SENDER] Background chunk sender task ended");
}

void RecordingService::upload_or_queue(uint64_t epoch, const std::string& id, AudioChunk chunk, uint64_t key) {
  // On disk since it was cut, so a kill during the retries below loses nothing; the file goes once
  // the service has accepted the chunk. A session started late has moved its pending folder.
  std::optional<std::filesystem::path> path = current_file(epoch, chunk.file);
  if (!path && chunk.file) {
    std::lock_guard lock(books_mutex_);
    in_flight_paths_.erase(*chunk.file);
  }
  std::lock_guard uploads(upload_mutex_);
  retry_locked(epoch, 3, key);
  if (auto waiting = backlog_summary(epoch); waiting.oldest_key && *waiting.oldest_key < key) {
    log_info(kTarget, "[CHUNK SENDER] {} older chunk(s) still wait in the backlog; queuing this one behind them",
             waiting.count - 1);
    land_in_flight(key, path);
    enqueue(epoch, std::move(chunk.samples), key, 0, path);
    return;
  }
  auto sent = transcription_->send_chunk(chunk.samples, id);
  land_in_flight(key, path);
  if (sent) {
    if (path) ::unlink(path->c_str());
    log_info(kTarget, "[CHUNK SENDER] Chunk sent successfully ({} samples)", chunk.samples.size());
    return;
  }
  log_error(kTarget, "[CHUNK SENDER] Failed to send chunk: {}", sent.error().display());
  add_failed_chunk(epoch, std::move(chunk.samples), key, sent.error(), path);
}

std::optional<std::string> RecordingService::retry_transcription_session(uint64_t epoch) {
  {
    auto rs = app_.container->state->recording_state->read();
    const bool allowed = rs->session_epoch == epoch && rs->is_recording && !rs->session_discarded && !is_discarded(epoch) &&
                         rs->session_start_pending && rs->session_start_attempts < kSessionStartLazyAttempts &&
                         !rs->transcription_id;
    if (!allowed) return std::nullopt;
  }
  log_info(kTarget, "🔄 Attempting to retry transcription session creation...");
  auto started = transcription_->start_session();
  if (!started) {
    log_error(kTarget, "❌ Transcription session retry failed: {}", started.error().display());
    auto rs = app_.container->state->recording_state->write();
    if (rs->session_epoch == epoch) rs->session_start_attempts += 1;
    return std::nullopt;
  }
  log_info(kTarget, "✅ Transcription session retry successful! ID: {}", *started);
  if (!adopt_transcription_id(epoch, *started)) return std::nullopt;
  if (app_.shell) {
    if (auto r = app_.shell->emit_all("transcription-session-started", nlohmann::json{{"transcription_id", *started}});
        !r) {
      log_error(kTarget, "Failed to emit transcription-session-started event on retry: {}", r.error());
    }
  }
  return *started;
}

bool RecordingService::adopt_transcription_id(uint64_t epoch, const std::string& id) {
  namespace fs = std::filesystem;
  std::shared_ptr<ChunkStore> adopted;
  {
    auto rs = app_.container->state->recording_state->write();
    if (rs->session_epoch != epoch || !rs->is_recording || rs->session_discarded || rs->transcription_id) return false;
    rs->transcription_id = id;
    rs->session_start_pending = false;
    rs->session_start_error.reset();
    std::shared_ptr<ChunkStore> old = rs->chunk_store;
    // The pending folder becomes the id's folder. Done under the lock so that no chunk is queued
    // in memory with a path of the old folder meanwhile (writes that race with it are placed
    // again by enqueue).
    if (old && old->is_pending()) {
      const fs::path target = app_.data_dir / FAILED_CHUNKS_FOLDER / id;
      std::error_code ec;
      if (!fs::exists(target, ec)) fs::rename(old->dir(), target, ec);
      else ec = std::make_error_code(std::errc::file_exists);
      auto opened = ChunkStore::open(app_.data_dir, id);
      if (opened) {
        adopted = std::make_shared<ChunkStore>(std::move(*opened));
        if (ec) {
          // The id's folder exists already: move the chunk files one by one.
          for (const auto& entry : fs::directory_iterator(old->dir(), ec)) {
            if (entry.path().extension() != ".bin") continue;
            std::error_code move_ec;
            fs::rename(entry.path(), adopted->dir() / entry.path().filename(), move_ec);
            if (move_ec) log_error(kTarget, "[FAILED CHUNKS] Failed to move {}: {}", entry.path().string(), move_ec.message());
          }
          (void)fsync_dir(adopted->dir());
          old->clear_all();
        } else {
          (void)fsync_dir(target.parent_path());
        }
        for (auto& c : rs->failed_chunk_queue) {
          if (c.path && c.path->parent_path() == old->dir()) c.path = adopted->dir() / c.path->filename();
        }
        {
          // Chunks stored as they were cut and not handled yet keep counting as in flight.
          std::lock_guard lock(books_mutex_);
          std::set<fs::path> moved;
          for (auto it = in_flight_paths_.begin(); it != in_flight_paths_.end();) {
            if (it->parent_path() == old->dir()) {
              moved.insert(adopted->dir() / it->filename());
              it = in_flight_paths_.erase(it);
            } else {
              ++it;
            }
          }
          in_flight_paths_.merge(moved);
        }
        log_info(kTarget, "[FAILED CHUNKS] Pending chunk folder {} now belongs to session {}", old->folder_name(), id);
      } else {
        log_error(kTarget, "[FAILED CHUNKS] Failed to open the chunk folder of {}: {}", id, opened.error().message);
        adopted = old;
      }
    } else if (old) {
      adopted = old;
    } else if (auto opened = ChunkStore::open(app_.data_dir, id); opened) {
      adopted = std::make_shared<ChunkStore>(std::move(*opened));
    } else {
      log_error(kTarget, "[FAILED CHUNKS] Failed to open the chunk folder of {}: {}", id, opened.error().message);
    }
    rs->chunk_store = adopted;
  }
  if (!adopted) return true;
  remember_folder(epoch, adopted->folder_name());
  // Chunks held only in memory get their files in the session's folder now, beside its owner record.
  std::lock_guard uploads(upload_mutex_);
  (void)ensure_owner(epoch, adopted->dir());
  write_unwritten_locked(epoch);
  return true;
}

}  // namespace pexalo
