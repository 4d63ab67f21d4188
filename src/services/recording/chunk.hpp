#pragma once
// The unit the processing loop hands to the chunk sender, and the bounded channel between them.
// The loop holds the only sending end; the channel closes when the loop lets go of it, after
// which the sender takes what is still queued and then sees "closed".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"

namespace pexalo {

struct AudioChunk {
  std::vector<float> samples;  // mono, 16,000 Hz, at most one chunk's length except a final one
  bool is_final = false;       // cut while the recording was stopping, or the flush after the loop
  uint64_t session_epoch = 0;  // the recording session the chunk was cut in
  uint64_t sequence = 0;       // order of the chunk within its session, from 0
  // Set by the cutter: the chunk was written to its session's chunk store before it entered the
  // channel, and is held as in flight until it is handled; `file` is where (absent: the write
  // failed, and the chunk lives in memory only).
  bool stored_at_cut = false;
  std::optional<std::filesystem::path> file;
};

inline constexpr size_t kChunkChannelCapacity = 200;
// 30 s at 16 kHz.
inline constexpr size_t kChunkSamples = 480000;
inline constexpr uint32_t kUploadRate = 16000;

using ChunkSender = Sender<AudioChunk>;
using ChunkReceiver = Receiver<AudioChunk>;

inline std::pair<ChunkSender, ChunkReceiver> make_chunk_channel(Clock& clock = real_clock()) {
  return make_channel<AudioChunk>(kChunkChannelCapacity, clock);
}

}  // namespace pexalo
