// The failed-chunk backlog of the recording session: the way in (enqueue), the count that the
// processing loop and finalization read, and the retry pass that uploads it again, oldest first.

#include <unistd.h>

#include <algorithm>
#include <set>

#include "app/app.hpp"
#include "base/log.hpp"
#include "services/recording/recording_service.hpp"
#include "services/upload/chunk_store.hpp"
#include "services/upload/transcription_service.hpp"
#include "services/upload/upload_errors.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::recording";

}  // namespace

void RecordingService::enqueue_failed_chunk(FailedChunkHandOff chunk) {
  const uint64_t epoch = chunk.session_epoch;
  const uint64_t key = chunk_key(epoch, chunk.sequence);
  if (!chunk.stored_at_cut) {
    enqueue(epoch, std::move(chunk.samples), key, chunk.retry_count);
    return;
  }
  // Written when it was cut: it joins the backlog with its file, then stops counting as in flight.
  const auto file = current_file(epoch, chunk.file);
  enqueue(epoch, std::move(chunk.samples), key, chunk.retry_count, file);
  land_in_flight(key, file ? file : chunk.file);
}

std::optional<std::filesystem::path> RecordingService::store_cut_chunk(uint64_t session_epoch, uint64_t sequence,
                                                                       const std::vector<float>& samples) {
  return store_before_upload(session_epoch, samples, chunk_key(session_epoch, sequence));
}

std::optional<std::filesystem::path> RecordingService::current_file(uint64_t epoch,
                                                                    const std::optional<std::filesystem::path>& file) {
  if (!file) return std::nullopt;
  std::error_code ec;
  if (std::filesystem::exists(*file, ec)) return file;
  std::shared_ptr<ChunkStore> store;
  {
    auto rs = app_.container->state->recording_state->read();
    if (rs->session_epoch == epoch) store = rs->chunk_store;
  }
  if (!store) return std::nullopt;
  auto moved = store->dir() / file->filename();
  if (std::filesystem::exists(moved, ec)) return moved;
  return std::nullopt;
}

size_t RecordingService::pending_failed_chunks(uint64_t session_epoch) { return backlog_summary(session_epoch).count; }

void RecordingService::land_in_flight(uint64_t key, const std::optional<std::filesystem::path>& path) {
  std::lock_guard lock(books_mutex_);
  if (auto it = in_flight_keys_.find(key); it != in_flight_keys_.end()) in_flight_keys_.erase(it);
  if (path) in_flight_paths_.erase(*path);
}

void RecordingService::enqueue(uint64_t epoch, std::vector<float> samples, uint64_t key, uint32_t retry_count,
                               std::optional<std::filesystem::path> written) {
  auto& state = *app_.container->state->recording_state;
  // A pending folder may be renamed to the session's id while the chunk is being written; the
  // write is then placed again in the session's current folder (at most a few times).
  for (int round = 0; round < 3; ++round) {
    if (is_discarded(epoch)) {
      log_info(kTarget, "[FAILED CHUNKS] Session discarded — dropping chunk ({} samples)", samples.size());
      if (written) ::unlink(written->c_str());
      return;
    }
    std::shared_ptr<ChunkStore> store;
    bool live = false;
    {
      auto rs = state.read();
      live = rs->session_epoch == epoch && rs->is_recording;
      store = rs->chunk_store;
    }
    if (!live) {
      // A chunk already on disk stays where it is, for the start-up recovery.
      if (!written) persist_orphan(epoch, std::move(samples), key, retry_count);
      return;
    }
    const std::string id = written ? written->stem().string() : random_uuid_v4();
    std::optional<std::filesystem::path> path = written;
    std::optional<std::filesystem::path> planned;
    if (!written && store) {
      // The file counts as in flight from before it appears until the chunk is in the queue, so a
      // retry pass that lists the folder meanwhile does not upload it a second time.
      planned = store->dir() / (id + ".bin");
      {
        std::lock_guard lock(books_mutex_);
        in_flight_keys_.insert(key);
        in_flight_paths_.insert(*planned);
      }
      (void)ensure_owner(epoch, store->dir());
      if (auto put = store->put(id, PersistedChunk{retry_count, key, samples}); put) path = *put;
      if (chunk_written_hook) chunk_written_hook(epoch);
    }
    bool ended = false;
    {
      auto rs = state.write();
      if (planned) land_in_flight(key, planned);
      if (rs->session_epoch != epoch || !rs->is_recording) {
        ended = true;
      } else if (written && rs->chunk_store && path->parent_path() != rs->chunk_store->dir()) {
        // A pending folder became the session's id folder since the chunk was written.
        const auto moved = rs->chunk_store->dir() / path->filename();
        std::error_code ec;
        if (std::filesystem::exists(moved, ec)) path = moved;
      } else if (!written && rs->chunk_store != store && rs->chunk_store) {
        // The folder changed while the chunk was written.
        const auto moved = path ? rs->chunk_store->dir() / path->filename() : std::filesystem::path{};
        std::error_code ec;
        if (path && std::filesystem::exists(moved, ec)) {
          path = moved;
        } else {
          if (path) store->remove(*path);
          continue;
        }
      }
      if (!ended) {
        auto& queue = rs->failed_chunk_queue;
        if (queue.size() < MAX_IN_MEMORY_FAILED_CHUNKS || !path) {
          queue.push_back(FailedChunk{std::move(samples), id, key, retry_count, path, epoch});
          log_warn(kTarget, "Added failed chunk to retry queue. Total in-memory: {}", queue.size());
        } else {
          log_info(kTarget, "[FAILED CHUNKS] In-memory cap reached ({}); chunk {} kept on disk only",
                   MAX_IN_MEMORY_FAILED_CHUNKS, id);
        }
        return;
      }
    }
    // The session ended while the chunk was written: on disk it already is; otherwise it goes to
    // the ended session's folder.
    if (!path) persist_orphan(epoch, std::move(samples), key, retry_count);
    return;
  }
  log_error(kTarget, "[FAILED CHUNKS] The session's folder kept changing; chunk kept in memory only");
  auto rs = state.write();
  if (rs->session_epoch == epoch && rs->is_recording) {
    rs->failed_chunk_queue.push_back(FailedChunk{std::move(samples), random_uuid_v4(), key, retry_count, std::nullopt, epoch});
  }
}

std::optional<std::filesystem::path> RecordingService::store_before_upload(uint64_t epoch,
                                                                           const std::vector<float>& samples,
                                                                           uint64_t key) {
  std::shared_ptr<ChunkStore> store;
  {
    auto rs = app_.container->state->recording_state->read();
    if (rs->session_epoch == epoch && rs->is_recording) store = rs->chunk_store;
  }
  std::optional<std::filesystem::path> planned;
  if (store) planned = store->dir() / (random_uuid_v4() + ".bin");
  {
    std::lock_guard lock(books_mutex_);
    in_flight_keys_.insert(key);
    if (planned) in_flight_paths_.insert(*planned);
  }
  if (!store) return std::nullopt;
  (void)ensure_owner(epoch, store->dir());
  if (auto put = store->put(planned->stem().string(), PersistedChunk{0, key, samples}); put) {
    // A discard that wiped the folder while the chunk was written does not leave it behind.
    if (!is_discarded(epoch)) return *put;
    store->remove(*put);
  }
  // Not on disk: the chunk stays in the sender's hands and, should its upload fail, in memory
  // until a retry pass manages to write it.
  std::lock_guard lock(books_mutex_);
  in_flight_paths_.erase(*planned);
  return std::nullopt;
}

void RecordingService::write_unwritten_locked(uint64_t epoch) {
  std::shared_ptr<ChunkStore> store;
  std::optional<std::string> id;
  std::vector<FailedChunk> unwritten;
  {
    auto rs = app_.container->state->recording_state->read();
    if (rs->session_epoch != epoch || !rs->is_recording) return;
    store = rs->chunk_store;
    id = rs->transcription_id;
    for (const auto& c : rs->failed_chunk_queue) {
      if (!c.path) unwritten.push_back(c);
    }
  }
  if (is_discarded(epoch)) return;
  if (!store) {
    // The session's folder could not be made when it started (disk full): made now.
    if (unwritten.empty() || app_.data_dir.empty()) return;
    auto opened = id ? ChunkStore::open(app_.data_dir, *id) : ChunkStore::open_pending(app_.data_dir);
    if (!opened) return;
    auto made = std::make_shared<ChunkStore>(std::move(*opened));
    {
      auto rs = app_.container->state->recording_state->write();
      if (rs->session_epoch == epoch && rs->is_recording && !rs->chunk_store && rs->transcription_id == id) {
        rs->chunk_store = made;
        store = made;
      }
    }
    if (!store) {
      if (made->is_pending()) made->clear_all();
      return;
    }
    remember_folder(epoch, store->folder_name());
    log_info(kTarget, "[FAILED CHUNKS] Opened the session's chunk folder {}", store->folder_name());
  }
  if (!ensure_owner(epoch, store->dir()) && !unwritten.empty()) {
    log_warn(kTarget, "[FAILED CHUNKS] Writing {} chunk(s) held in memory only without an owner record",
             unwritten.size());
  }
  size_t written = 0;
  for (auto& c : unwritten) {
    // Not listed by a pass as a disk chunk while its queue entry has no path yet.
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
    if (!put) break;  // the disk is still full: the rest waits for the next pass
    bool found = false;
    if (rs->session_epoch == epoch && rs->chunk_store == store) {
      for (auto& q : rs->failed_chunk_queue) {
        if (q.id == c.id && !q.path) {
          q.path = *put;
          found = true;
        }
      }
    }
    if (found) {
      ++written;
    } else {
      store->remove(*put);
    }
  }
  if (written > 0) log_info(kTarget, "[FAILED CHUNKS] Wrote {} chunk(s) that were held in memory only", written);
}

RecordingService::BacklogSummary RecordingService::backlog_summary(uint64_t epoch) {
  std::shared_ptr<ChunkStore> store;
  std::set<std::filesystem::path> queued;
  BacklogSummary out;
  auto consider = [&out](uint64_t key) {
    ++out.count;
    if (!out.oldest_key || key < *out.oldest_key) out.oldest_key = key;
  };
  {
    auto rs = app_.container->state->recording_state->read();
    if (rs->session_epoch != epoch) return out;
    store = rs->chunk_store;
    for (const auto& c : rs->failed_chunk_queue) {
      consider(c.captured_at_unix_ms);
      if (c.path) queued.insert(*c.path);
    }
  }
  std::set<std::filesystem::path> flying;
  {
    std::lock_guard lock(books_mutex_);
    flying = in_flight_paths_;
    for (uint64_t key : in_flight_keys_) consider(key);
  }
  if (store) {
    for (const auto& info : store->scan_headers()) {
      if (queued.contains(info.path) || flying.contains(info.path)) continue;
      consider(info.captured_at_unix_ms);
    }
  }
  return out;
}

void RecordingService::add_failed_chunk(uint64_t epoch, std::vector<float> samples, uint64_t key,
                                        const AppError& error, std::optional<std::filesystem::path> written) {
  if (should_retry_error(error)) {
    enqueue(epoch, std::move(samples), key, 0, std::move(written));
    return;
  }
  if (is_client_error(error)) {
    log_warn(kTarget, "Client error (4xx) encountered, discarding chunk and not retrying: {}", error.display());
  } else {
    log_error(kTarget, "Server error indicates chunk should not be retried, discarding chunk: {}", error.display());
  }
  if (written) ::unlink(written->c_str());
}

void RecordingService::retry_failed_chunks(uint64_t epoch, uint32_t max_attempts, std::optional<uint64_t> before) {
  std::lock_guard uploads(upload_mutex_);
  retry_locked(epoch, max_attempts, before);
}

void RecordingService::retry_locked(uint64_t epoch, uint32_t max_attempts, std::optional<uint64_t> before) {
  auto& state = *app_.container->state->recording_state;
  if (is_discarded(epoch)) {
    log_info(kTarget, "Session discarded — skipping failed-chunk retries");
    return;
  }
  // Chunks whose write failed (disk full) get their files first.
  write_unwritten_locked(epoch);
  std::optional<std::string> id;
  std::shared_ptr<ChunkStore> store;
  {
    auto rs = state.read();
    if (rs->session_epoch != epoch) return;
    id = rs->transcription_id;
    store = rs->chunk_store;
  }
  // Without an id the backlog waits, on disk and in memory, until the session has one.
  if (!id) return;

  struct Item {
    std::optional<FailedChunk> memory;  // else a disk-only chunk
    std::optional<std::filesystem::path> path;
    uint64_t key = 0;
    uint32_t retry_count = 0;
  };
  std::vector<Item> items;
  const auto headers = store ? store->scan_headers() : std::vector<StoredChunkInfo>{};
  {
    auto rs = state.write();
    if (rs->session_epoch != epoch || rs->transcription_id != id) return;
    auto& queue = rs->failed_chunk_queue;
    std::set<std::filesystem::path> queued;
    std::vector<FailedChunk> kept;
    for (auto& c : queue) {
      if (c.path) queued.insert(*c.path);
      if (!before || c.captured_at_unix_ms < *before) {
        Item item{std::nullopt, c.path, c.captured_at_unix_ms, c.retry_count};
        item.memory = std::move(c);
        items.push_back(std::move(item));
      } else {
        kept.push_back(std::move(c));
      }
    }
    queue = std::move(kept);
    std::lock_guard lock(books_mutex_);
    for (const auto& info : headers) {
      if (queued.contains(info.path) || in_flight_paths_.contains(info.path)) continue;
      if (before && info.captured_at_unix_ms >= *before) continue;
      items.push_back(Item{std::nullopt, info.path, info.captured_at_unix_ms, info.retry_count});
    }
    for (const auto& item : items) {
      in_flight_keys_.insert(item.key);
      if (item.path) in_flight_paths_.insert(*item.path);
    }
  }
  if (items.empty()) return;
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  auto land = [this](const Item& item) { land_in_flight(item.key, item.path); };
  auto remove_file = [&store](const Item& item) {
    if (item.path && store) store->remove(*item.path);
  };

  log_info(kTarget, "Retrying {} failed chunks", items.size());
  std::vector<FailedChunk> requeue;
  bool stopped = false;
  for (auto& item : items) {
    if (!stopped && is_discarded(epoch)) stopped = true;
    if (stopped) {
      if (item.memory) requeue.push_back(std::move(*item.memory));
      land(item);
      continue;
    }
    std::vector<float> disk_samples;
    if (!item.memory) {
      auto loaded = store->load(*item.path);
      if (!loaded) {
        log_warn(kTarget, "chunk_persistence: skipping unreadable {}: {}", item.path->string(), loaded.error().message);
        land(item);
        continue;
      }
      disk_samples = std::move(loaded->samples);
    }
    const std::vector<float>& samples = item.memory ? item.memory->samples : disk_samples;
    bool exhausted = false;
    for (uint32_t attempt = 0; attempt <= max_attempts; ++attempt) {
      auto sent = transcription_->send_chunk(samples, *id);
      if (sent) {
        log_info(kTarget, "Successfully sent previously failed chunk on attempt {} (retry round {})", attempt + 1,
                 item.retry_count + 1);
        remove_file(item);
        break;
      }
      log_error(kTarget, "Failed to send chunk on retry attempt {}: {}", attempt + 1, sent.error().display());
      if (!should_retry_error(sent.error())) {
        log_error(kTarget, "Error is not retryable, giving up on this chunk only: {}", sent.error().display());
        log_error(kTarget, "Discarding offending chunk due to non-retryable error");
        remove_file(item);
        break;
      }
      if (attempt < max_attempts) {
        const uint64_t wait_ms = attempt < 64 ? (uint64_t{1000} << attempt) : 0;
        log_info(kTarget, "Waiting {}ms before retry attempt {}", wait_ms, attempt + 2);
        app_.clock->sleep_for(std::chrono::milliseconds(wait_ms));
      } else {
        exhausted = true;
      }
    }
    if (exhausted) {
      log_warn(kTarget, "Failed to send chunk after {} attempts (retry round {}), keeping in queue", max_attempts + 1,
               item.retry_count + 1);
      if (item.memory) {
        item.memory->retry_count += 1;
        requeue.push_back(std::move(*item.memory));
      }
      // Later chunks wait behind this one, so that the service receives them in order.
      stopped = true;
    }
    land(item);
  }
  if (requeue.empty()) return;
  std::vector<FailedChunk> orphans;
  {
    auto rs = state.write();
    const bool discarded = is_discarded(epoch);
    if (rs->session_epoch == epoch && rs->is_recording && !discarded) {
      log_warn(kTarget, "Re-queuing {} chunks that failed all retry attempts", requeue.size());
      for (auto& c : requeue) rs->failed_chunk_queue.push_back(std::move(c));
    } else if (!discarded) {
      // The session ended meanwhile: chunks with a file stay on disk, the others are written.
      for (auto& c : requeue) {
        if (!c.path) orphans.push_back(std::move(c));
      }
    }
  }
  for (auto& c : orphans) persist_orphan(epoch, std::move(c.samples), c.captured_at_unix_ms, c.retry_count);
}

}  // namespace pexalo
