#pragma once
// On-disk store of the chunks of one recording session whose upload has not succeeded yet.
//
// Layout: <data dir>/failed_chunks/<session folder>/<chunk id>.bin, where the session folder is
// the transcription id, or "pending-<local uuid>" for a session that has no id yet, and the chunk
// id is a version-4 UUID in canonical form. Other files in a session folder (such as a session's
// owner record) are never read or touched, except by clear_all.
//
// File format, all integers little-endian, no header beyond these fields:
//   offset 0   u32  retry_count
//   offset 4   u64  captured_at_unix_ms
//   offset 12  u64  sample count n
//   offset 20  n × IEEE 754 float32 samples
// Bytes after the last sample are ignored when reading.
//
// Guarantees: put() writes "<id>.bin.tmp", fsyncs it, renames it to "<id>.bin" and fsyncs the
// folder before it reports the chunk stored; readers therefore never see a half-written chunk and
// a stored chunk survives a crash. A failed put leaves no "<id>.bin" behind and is logged as an
// error. Reading checks the header against the file size before it allocates for samples.
//
// The store has no lock and no cache: every operation goes to the disk, and put, scan and remove
// may run at the same time from different threads. All operations block on file-system calls.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pexalo {

struct PersistedChunk {
  uint32_t retry_count = 0;
  uint64_t captured_at_unix_ms = 0;
  std::vector<float> samples;  // mono, 16,000 Hz

  bool operator==(const PersistedChunk&) const = default;
};

// A stored chunk's header, read without its samples.
struct StoredChunkInfo {
  std::filesystem::path path;
  uint32_t retry_count = 0;
  uint64_t captured_at_unix_ms = 0;
  uint64_t sample_count = 0;
};

// One session folder under failed_chunks/.
struct ChunkSessionFolder {
  std::string name;  // the transcription id, or "pending-<uuid>"
  std::filesystem::path path;
  bool pending = false;  // a session that had no transcription id yet
};

struct ChunkStoreError {
  std::error_code code;  // std::errc::invalid_argument for a refused id or name
  std::string message;   // what failed, on which path, and why
};

inline constexpr std::string_view FAILED_CHUNKS_FOLDER = "failed_chunks";
inline constexpr std::string_view PENDING_FOLDER_PREFIX = "pending-";

class ChunkStore {
 public:
  // The store of `folder_name` under <data_dir>/failed_chunks/, created with any missing parent
  // folders (existing ones are fine). The name must be one plain folder name: empty, ".", "..",
  // or a name with "/" or NUL is refused with invalid_argument and nothing is created.
  static std::expected<ChunkStore, ChunkStoreError> open(const std::filesystem::path& data_dir,
                                                         std::string_view folder_name);

  // A new store for a session without a transcription id: folder "pending-<fresh uuid>".
  static std::expected<ChunkStore, ChunkStoreError> open_pending(const std::filesystem::path& data_dir);

  // Session folders under <data_dir>/failed_chunks/ named by a transcription id or
  // "pending-<uuid>"; plain files and anything else are left out. Empty when the folder is
  // missing or unreadable. Unordered.
  static std::vector<ChunkSessionFolder> list_session_folders(const std::filesystem::path& data_dir);

  const std::filesystem::path& dir() const { return dir_; }
  // The session folder's name (the transcription id or "pending-<uuid>").
  std::string folder_name() const { return dir_.filename().string(); }
  bool is_pending() const;

  // Stores `chunk` as "<chunk_id>.bin" (replacing a file of that name) and gives its path. The
  // id must be a UUID in canonical 8-4-4-4-12 hexadecimal form.
  std::expected<std::filesystem::path, ChunkStoreError> put(std::string_view chunk_id,
                                                            const PersistedChunk& chunk) const;

  // Every decodable "<uuid>.bin" of the folder with its record, in directory order. A missing or
  // unreadable folder gives an empty list silently; an unreadable or undecodable file gives one
  // Warn line, is left out and stays on disk.
  std::vector<std::pair<std::filesystem::path, PersistedChunk>> scan() const;

  // The headers of every "<uuid>.bin" whose size matches its header, without loading samples;
  // the same skipping and logging as scan().
  std::vector<StoredChunkInfo> scan_headers() const;

  // Reads one stored chunk; an error when it cannot be read or decoded. Logs nothing.
  std::expected<PersistedChunk, ChunkStoreError> load(const std::filesystem::path& path) const;

  // Removes a stored chunk; a missing file counts as removed, another failure is logged at Warn.
  void remove(const std::filesystem::path& path) const;

  // Removes the session folder with everything in it; a missing folder counts as removed,
  // another failure is logged at Warn.
  void clear_all() const;

 private:
  explicit ChunkStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

  std::filesystem::path dir_;
};

// A fresh random version-4 UUID in canonical lower-case form.
std::string random_uuid_v4();

// True for 8-4-4-4-12 hexadecimal digits (either case).
bool is_canonical_uuid(std::string_view text);

}  // namespace pexalo
