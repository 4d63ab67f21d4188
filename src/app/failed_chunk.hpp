#pragma once
// In-memory record of a chunk that still has to be uploaded.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pexalo {

// The most chunks that are also on disk which the in-memory backlog holds at once.
inline constexpr size_t MAX_IN_MEMORY_FAILED_CHUNKS = 8;

struct FailedChunk {
  std::vector<float> samples;  // mono, 16,000 Hz
  std::string id;              // random version-4 UUID, canonical lower-case form
  uint64_t captured_at_unix_ms = 0;
  uint32_t retry_count = 0;
  std::optional<std::filesystem::path> path;  // the chunk's file in the store, if written
  uint64_t session_epoch = 0;                 // the recording session the chunk belongs to
};

}  // namespace pexalo
