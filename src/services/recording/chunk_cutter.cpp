/*
 * Moves audio from the loop's buffer to the chunk sender, or to the failed-chunk backlog when the
 * channel cannot take it. A cut takes samples off the front, numbers them, picks the route, has
 * them stored and then hands them over. flush_final_chunk must come last, because it gives up the
 * sending end. The process-wide counters serve the log alone; the order of chunks rests on the
 * per-session sequence.
 */
#include "services/recording/chunk_cutter.hpp"

#include <algorithm>
#include <chrono>

#include "base/log.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::recording::pipeline";

// Process-wide, never reset: they number chunks and ration the buffer-status line.
std::atomic<uint64_t> TOTAL_SENT_SAMPLES{0};
std::atomic<bool> FIRST_BUFFER_LOG{true};
std::atomic<uint64_t> LAST_BUFFER_LOG{0};

float seconds_of(size_t samples) { return static_cast<float>(samples) / 16000.0f; }

// Takes the first `k` samples off `buffer` (k <= its size). They leave in the buffer's own
// storage, so a chunk's samples are never copied; the few past `k` move to new storage of the
// same capacity, which the buffer keeps.
std::vector<float> take_front(std::vector<float>& buffer, size_t k) {
  std::vector<float> rest;
  rest.reserve(buffer.capacity());
  rest.assign(buffer.begin() + static_cast<std::ptrdiff_t>(k), buffer.end());
  buffer.resize(k);
  // After the swap `rest` holds the front and `buffer` the tail: of 480,100 samples with k =
  // 480,000, the call returns 480,000 and leaves 100 in the buffer.
  buffer.swap(rest);
  return rest;
}

}  // namespace

ChunkCutter::ChunkCutter(ChunkSender tx, std::shared_ptr<FailedChunkSink> failed_chunks,
                         std::shared_ptr<Guarded<RecordingState>> recording_state, Clock& clock,
                         uint64_t session_epoch)
    : tx_(std::move(tx)),
      failed_chunks_(std::move(failed_chunks)),
      recording_state_(std::move(recording_state)),
      clock_(clock),
      session_epoch_(session_epoch) {}

// Once a chunk has gone to the backlog, each cut asks the sink again whether chunks of this
// session still wait there. The first answer of zero clears the flag and the channel is used
// again. Without a sink nothing can wait, so the flag clears at once.
ChunkCutter::Route ChunkCutter::route() {
  if (!backlog_in_use_) return Route::Channel;
  if (failed_chunks_ && failed_chunks_->pending_failed_chunks(session_epoch_) > 0) return Route::Backlog;
  backlog_in_use_ = false;
  return Route::Channel;
}

// Must run before the hand-over, while the samples are still here. Without a sink `stored_at_cut`
// stays false, which tells the chunk sender to store the chunk itself when it takes it from the
// channel.
AudioChunk ChunkCutter::stored(std::vector<float> samples, bool is_final, uint64_t sequence) {
  AudioChunk chunk{std::move(samples), is_final, session_epoch_, sequence};
  if (failed_chunks_) {
    chunk.file = failed_chunks_->store_cut_chunk(session_epoch_, sequence, chunk.samples);
    chunk.stored_at_cut = true;
  }
  return chunk;
}

// `cause` selects only the log line; what happens to the chunk is the same for each value.
void ChunkCutter::to_backlog(AudioChunk chunk, std::string_view cause) {
  std::string id = "unknown";
  {
    auto rs = recording_state_->read();
    if (rs->transcription_id) id = *rs->transcription_id;
  }
  // A second, separate read, so the id and the queue length may belong to different moments; both
  // are used only for logging.
  size_t queued = 0;
  {
    auto rs = recording_state_->read();
    queued = rs->failed_chunk_queue.size();
  }
  if (cause == "channel_timeout") {
    log_error(kTarget,
              "[AUDIO PIPELINE] Chunk sender backpressured >2s; persisting chunk to disk cause=channel_timeout "
              "transcription_id={} failed_chunks_len={}",
              id, queued);
  } else if (cause == "channel_closed") {
    log_error(kTarget,
              "[AUDIO PIPELINE] Chunk sender channel closed; persisting chunk to disk cause=channel_closed "
              "transcription_id={} failed_chunks_len={}",
              id, queued);
  } else {
    log_warn(kTarget,
             "[AUDIO PIPELINE] Earlier chunks wait in the backlog; persisting chunk behind them cause={} "
             "transcription_id={} failed_chunks_len={}",
             cause, id, queued);
  }
  // Makes the next route() call check the backlog before it offers a newer chunk to the channel.
  backlog_in_use_ = true;
  if (!failed_chunks_) {
    log_error(kTarget, "[AUDIO PIPELINE] No failed-chunk backlog available; {} samples could not be kept",
              chunk.samples.size());
    return;
  }
  failed_chunks_->enqueue_failed_chunk(
      FailedChunkHandOff{std::move(chunk.samples), 0, session_epoch_, chunk.sequence, chunk.stored_at_cut, chunk.file});
}

void ChunkCutter::cut_and_send_chunk(std::vector<float>& buffer, bool running) {
  const size_t len = buffer.size();
  // A system clock set before 1970 would give a negative count, which is raised to 0 before the
  // conversion to unsigned.
  const auto now_ms = static_cast<uint64_t>(std::max<int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(clock_.system_now().time_since_epoch()).count()));
  const bool first = FIRST_BUFFER_LOG.exchange(false);
  // The min keeps the unsigned subtraction from wrapping when the clock has gone back: with 50,000
  // stored and 40,000 now, the difference is 0 and no line is logged.
  if (first || now_ms - std::min(now_ms, LAST_BUFFER_LOG.load()) > 10000) {
    log_info(kTarget, "[BUFFER STATUS] Streaming buffer: {} samples ({:.1}s), chunk size needed: {} ({:.1}s)", len,
             seconds_of(len), kChunkSamples, seconds_of(kChunkSamples));
    LAST_BUFFER_LOG.store(now_ms);
  }
  if (!running) {
    log_info(kTarget, "Recording is stopping - streaming buffer has {} samples ({:.2} seconds)", len,
             seconds_of(len));
    if (len == 0) log_error(kTarget, "WARNING: Streaming buffer is empty when stopping - no final chunk will be sent!");
  }
  // At most one chunk leaves per call. While running, 479,999 samples are left alone; while
  // stopping, a single sample is enough. Stopping with 500,000 sends 480,000 marked final and
  // leaves 20,000 for the next call or the flush, so more than one chunk can carry the final mark.
  if (!((running && len >= kChunkSamples) || (!running && len > 0))) return;

  const size_t k = std::min(len, kChunkSamples);
  std::vector<float> samples = take_front(buffer, k);
  const bool is_final = !running;
  // Taken before the route is known, so chunks on both paths share one numbering; the sender
  // compares these numbers to keep a newer chunk behind older ones in the backlog.
  const uint64_t sequence = sequence_++;

  // fetch_add returns the total before this chunk, so a total of 0 logs #1 and 960,000 logs #3.
  // This number runs across recordings, unlike `sequence`.
  const uint64_t previous = TOTAL_SENT_SAMPLES.fetch_add(k);
  log_info(kTarget,
           "[CHUNK SEND] Queuing chunk #{}: {} samples ({:.2}s) | Total sent: {} samples ({:.1}s) | Buffer "
           "remaining: {} samples {}",
           previous / kChunkSamples + 1, k, seconds_of(k), previous + k, seconds_of(previous + k), buffer.size(),
           is_final ? "[FINAL CHUNK]" : "");

  // The route is chosen before the chunk is stored: a stored chunk counts as waiting.
  const Route to = route();
  AudioChunk chunk = stored(std::move(samples), is_final, sequence);
  if (to == Route::Backlog) {
    to_backlog(std::move(chunk), "backlog_ordering");
    return;
  }
  // The chunk stays here unless the channel took it: the backlog paths need it.
  const SendStatus sent = tx_.send_or_keep_for(chunk, kChunkHandOffTimeout);
  if (sent == SendStatus::Ok) {
    if (log_enabled(LogLevel::Debug)) log_debug(kTarget, "[AUDIO PIPELINE] Chunk queued for sending");
    if (is_final) {
      // Only tells the flush, which may find the buffer empty, which message to log.
      final_chunk_queued_ = true;
      log_info(kTarget, "[AUDIO PIPELINE] Final chunk queued - chunk sender will signal completion");
    }
    return;
  }
  to_backlog(std::move(chunk), sent == SendStatus::Timeout ? "channel_timeout" : "channel_closed");
}

// Takes the whole buffer as one chunk without the length limit of a normal cut: 500,000 samples
// leave as a single final chunk. The process-wide sample total is not advanced here.
void ChunkCutter::flush_final_chunk(std::vector<float>& buffer) {
  log_info(kTarget, "Audio processing pipeline stopped");
  const size_t len = buffer.size();
  if (len > 0) {
    log_info(kTarget, "Processing final chunk after pipeline stop - {} samples ({:.2} seconds)", len,
             seconds_of(len));
    std::vector<float> samples;
    // Empties the caller's buffer without copying the samples.
    samples.swap(buffer);
    log_info(kTarget, "Queuing final audio chunk: {} samples ({:.2} seconds at {} Hz) [FINAL CHUNK]", len,
             seconds_of(len), kUploadRate);
    const uint64_t sequence = sequence_++;
    const Route to = route();
    AudioChunk chunk = stored(std::move(samples), true, sequence);
    if (to == Route::Backlog) {
      to_backlog(std::move(chunk), "backlog_ordering");
    } else {
      // Waits as long as it takes for room; the chunk is kept for the backlog if the channel
      // turns out to be closed.
      if (tx_.send_or_keep(chunk) == SendStatus::Ok) {
        log_info(kTarget, "Final chunk queued for sending via background task");
      } else {
        log_error(kTarget, "Failed to queue final chunk: {}", "channel closed");
        to_backlog(std::move(chunk), "channel_closed");
      }
    }
  } else if (final_chunk_queued_) {
    log_info(kTarget, "Streaming buffer empty but final chunk was queued in loop - waiting for chunk sender to complete");
  } else {
    log_info(kTarget, "No final chunk to send - dropping tx to let worker drain and signal completion");
  }
  // Reached on each path, also when nothing was left to send. It closes the channel: the sender
  // takes what is still queued, makes its final retry pass and signals completion. Without it the
  // sender would go on waiting for chunks.
  tx_.reset();
}

}  // namespace pexalo
