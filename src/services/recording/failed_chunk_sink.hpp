#pragma once
// Where the processing loop puts a chunk that it could not hand to the chunk sender: the
// session's failed-chunk backlog, from which the retry machinery uploads it later. The recording
// service implements it on its failed-chunk store.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace pexalo {

struct FailedChunkHandOff {
  std::vector<float> samples;  // mono, 16,000 Hz
  uint32_t retry_count = 0;
  uint64_t session_epoch = 0;  // the session the chunk was cut in; it never joins another one
  uint64_t sequence = 0;       // the chunk's order within its session
  // As in AudioChunk: written when it was cut (held in flight until handed over), and where.
  bool stored_at_cut = false;
  std::optional<std::filesystem::path> file;
};

class FailedChunkSink {
 public:
  virtual ~FailedChunkSink() = default;
  // Records the chunk in its session's backlog (on disk first when the session has a store).
  // Blocks until done; reports nothing back.
  virtual void enqueue_failed_chunk(FailedChunkHandOff chunk) = 0;
  // Writes a chunk just cut to its session's chunk store (fsync'd) before it goes anywhere, and
  // holds it as in flight (a retry pass does not load it from disk) until its hand-off is handled.
  // The file's path; absent when it could not be written.
  virtual std::optional<std::filesystem::path> store_cut_chunk(uint64_t session_epoch, uint64_t sequence,
                                                               const std::vector<float>& samples) = 0;
  // Chunks of the session still waiting in the backlog, in memory or on disk.
  virtual size_t pending_failed_chunks(uint64_t session_epoch) = 0;
};

}  // namespace pexalo
