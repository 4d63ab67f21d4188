#pragma once
// Cuts the processing loop's 16 kHz streaming buffer into 30-second chunks and hands them to the
// chunk sender. Every chunk is written to its session's chunk store as it is cut, before it is
// handed anywhere, so a chunk waiting for the sender is on disk too. A chunk that finds the channel full for 2 s, or closed, goes to the session's
// failed-chunk backlog instead, and so does a final chunk that cannot be handed over: no chunk is
// dropped. Once a chunk has gone to the backlog, later chunks follow it there for as long as the
// backlog still holds chunks of the session, so that none of them overtakes it.
//
// Owned by the loop's task. The RecordingState read locks are taken one at a time, only on the
// backlog paths, and never across the channel wait or the hand-off.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "services/recording/chunk.hpp"
#include "services/recording/failed_chunk_sink.hpp"

namespace pexalo {

inline constexpr Duration kChunkHandOffTimeout = std::chrono::seconds(2);

class ChunkCutter {
 public:
  ChunkCutter(ChunkSender tx, std::shared_ptr<FailedChunkSink> failed_chunks,
              std::shared_ptr<Guarded<RecordingState>> recording_state, Clock& clock, uint64_t session_epoch);

  // Cuts one chunk when 30 s are buffered (running), or whatever is buffered (stopping: final).
  void cut_and_send_chunk(std::vector<float>& streaming_buffer, bool running);
  // After the loop: sends everything still buffered as the final chunk, then lets go of the
  // sending end.
  void flush_final_chunk(std::vector<float>& streaming_buffer);

  bool final_chunk_queued() const { return final_chunk_queued_; }
  // The next chunk's order number within the session.
  uint64_t next_sequence() const { return sequence_; }

 private:
  enum class Route { Channel, Backlog };
  Route route();
  // The chunk as cut, written to the session's store first.
  AudioChunk stored(std::vector<float> samples, bool is_final, uint64_t sequence);
  void to_backlog(AudioChunk chunk, std::string_view cause);

  ChunkSender tx_;
  std::shared_ptr<FailedChunkSink> failed_chunks_;
  std::shared_ptr<Guarded<RecordingState>> recording_state_;
  Clock& clock_;
  uint64_t session_epoch_;
  uint64_t sequence_ = 0;
  bool final_chunk_queued_ = false;
  bool backlog_in_use_ = false;  // a chunk of this run went to the backlog
};

}  // namespace pexalo
