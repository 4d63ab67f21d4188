/*
 * Keeps audio chunks on disk as small binary files and reads them back after checking them. On the
 * way in, put encodes a chunk to bytes and moves it into place through a temporary file. On the
 * way out, scan, scan_headers and load share open_and_check, which compares the header with the
 * file size before samples are read. A store object holds just its folder path, so the state lives
 * on disk and a folder has to be opened before chunks can be put into it. Helpers in the unnamed
 * namespace report faults as plain text, and the public methods log that text or wrap it in a
 * ChunkStoreError.
 */
#include "services/upload/chunk_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <random>

#include <fmt/format.h>

#include "base/file_util.hpp"
#include "base/log.hpp"

namespace pexalo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "pexalo::services::chunk_store";
// The sum of the three leading fields: 4 bytes of retry count, 8 of capture time and 8 of sample
// count. Samples start at this offset.
constexpr size_t kHeaderBytes = 20;
// Must agree with the ".bin" that put writes in its format strings, or stored chunks would no
// longer be found by a scan.
constexpr std::string_view kChunkExtension = ".bin";

// The error number comes in as an argument so that it is read from errno before the formatting
// here can change it. The generic category lets callers compare the code with std::errc values.
ChunkStoreError errno_error(int err, std::string_view what, const fs::path& path) {
  return ChunkStoreError{std::error_code(err, std::generic_category()),
                         fmt::format("{} {}: {}", what, path.string(), std::strerror(err))};
}

ChunkStoreError invalid(std::string message) {
  return ChunkStoreError{std::make_error_code(std::errc::invalid_argument), std::move(message)};
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True for "<uuid>.bin": the only files the store reads.
bool is_chunk_file_name(std::string_view name) {
  // The length must be 36 + 4 = 40. A leftover "<uuid>.bin.tmp" has 44 characters and is passed
  // over, so an interrupted put does not show up as a chunk.
  if (name.size() != 36 + kChunkExtension.size() || !name.ends_with(kChunkExtension)) return false;
  return is_canonical_uuid(name.substr(0, 36));
}

bool is_pending_folder_name(std::string_view name) {
  return name.starts_with(PENDING_FOLDER_PREFIX) && is_canonical_uuid(name.substr(PENDING_FOLDER_PREFIX.size()));
}

// Appends the low `bytes` bytes of the value, lowest first, whatever the host's byte order: 0x0102
// with two bytes gives 02 01.
void put_le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Inverse of put_le. It starts at the highest byte and shifts it up as lower ones join: 02 01
// gives 0x01, then 0x0102. The caller must provide `bytes` readable bytes at p.
uint64_t get_le(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Field order and widths must match decode_header. A chunk with the single sample 1.0 takes 24
// bytes and ends in 00 00 80 3F, the bits of 1.0 with the lowest byte first.
std::string encode_persisted_chunk(const PersistedChunk& chunk) {
  std::string out;
  out.reserve(kHeaderBytes + chunk.samples.size() * 4);
  put_le(out, chunk.retry_count, 4);
  put_le(out, chunk.captured_at_unix_ms, 8);
  put_le(out, chunk.samples.size(), 8);
  for (float f : chunk.samples) put_le(out, std::bit_cast<uint32_t>(f), 4);
  return out;
}

struct Header {
  uint32_t retry_count;
  uint64_t captured_at_unix_ms;
  uint64_t sample_count;
};

// Checks a header against the number of bytes the file holds.
std::expected<Header, std::string> decode_header(const unsigned char* p, uint64_t file_size) {
  if (file_size < kHeaderBytes) {
    return std::unexpected(fmt::format("file holds {} bytes, fewer than the {}-byte header", file_size, kHeaderBytes));
  }
  // The offsets 0, 4 and 12 follow the order of put_le calls in encode_persisted_chunk, and the
  // initialisers follow the order of Header's fields.
  Header h{static_cast<uint32_t>(get_le(p, 4)), get_le(p + 4, 8), get_le(p + 12, 8)};
  // Dividing the file size avoids multiplying an unchecked count, which could overflow. A 28-byte
  // file has room for (28 - 20) / 4 = 2 samples, so a claim of 3 fails, while a claim of 1 passes
  // and leaves 4 bytes unread.
  if (h.sample_count > (file_size - kHeaderBytes) / 4) {
    return std::unexpected(
        fmt::format("header claims {} samples, the file holds {} bytes", h.sample_count, file_size));
  }
  return h;
}

// Samples stored little-endian, converted in place on a big-endian host.
void samples_from_le(std::vector<float>& samples) {
  if constexpr (std::endian::native == std::endian::big) {
    for (float& f : samples) f = std::bit_cast<float>(std::byteswap(std::bit_cast<uint32_t>(f)));
  }
}

// Owns one descriptor and closes it on scope exit. Copying is disabled because two owners would
// close the same number twice. A negative value means nothing is open.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result (a deferred write error can surface here).
  int close() {
    int rc = ::close(fd_);
    // Cleared even when the close failed, so the destructor does not close the number again; by
    // then it may belong to another file.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Reads exactly `size` bytes at `offset`; false with errno set (0 for a short file).
bool read_exact(int fd, void* buf, size_t size, off_t offset) {
  auto* p = static_cast<char*>(buf);
  while (size > 0) {
    // pread may deliver fewer bytes than asked for, so the loop moves pointer, size and offset on
    // by what arrived.
    ssize_t n = ::pread(fd, p, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // Zero marks an early end of file, letting callers tell it from a real read error, for which
      // errno is set.
      errno = 0;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Opens a chunk file and checks its header against its size. Gives the descriptor and header.
std::expected<std::pair<int, Header>, std::string> open_and_check(const fs::path& path) {
  // On success the caller owns the returned descriptor and must close it; each failure path below
  // closes it here.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("cannot open: {}", std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(fmt::format("cannot stat: {}", std::strerror(err)));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string("not a regular file"));
  }
  std::array<unsigned char, kHeaderBytes> raw{};
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // A file shorter than the header is not read. The buffer then stays zeroed, and decode_header
  // rejects the size before it looks at the bytes.
  if (size >= kHeaderBytes && !read_exact(fd, raw.data(), raw.size(), 0)) {
    int err = errno;
    ::close(fd);
    return std::unexpected(err ? fmt::format("cannot read: {}", std::strerror(err)) : "file ended early");
  }
  auto header = decode_header(raw.data(), size);
  if (!header) {
    ::close(fd);
    return std::unexpected(header.error());
  }
  return std::pair{fd, *header};
}

std::expected<PersistedChunk, std::string> load_chunk(const fs::path& path) {
  auto opened = open_and_check(path);
  if (!opened) return std::unexpected(opened.error());
  // Takes ownership at once, so the returns below, including a failed allocation, close the file.
  Fd fd(opened->first);
  const Header& h = opened->second;
  PersistedChunk chunk{h.retry_count, h.captured_at_unix_ms, {}};
  try {
    // The count has already been checked against the file size, so a damaged header cannot ask for
    // more memory than the file's own length justifies.
    chunk.samples.resize(static_cast<size_t>(h.sample_count));
  } catch (const std::bad_alloc&) {
    return std::unexpected(fmt::format("cannot allocate {} samples", h.sample_count));
  }
  if (!read_exact(fd.get(), chunk.samples.data(), chunk.samples.size() * sizeof(float), kHeaderBytes)) {
    int err = errno;
    return std::unexpected(err ? fmt::format("cannot read: {}", std::strerror(err)) : "file ended early");
  }
  samples_from_le(chunk.samples);
  return chunk;
}

// The "<uuid>.bin" files of `dir`, in directory order; nothing when the folder cannot be listed.
std::vector<fs::path> chunk_files(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  // A listing error part-way ends the loop and keeps the names found so far. The names are
  // gathered before any file is opened, so one removed in between is later logged as unreadable.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (is_chunk_file_name(p.filename().native())) out.push_back(p);
  }
  return out;
}

void log_unreadable(const fs::path& path, std::string_view error) {
  log_warn(kTarget, "chunk_persistence: skipping unreadable {}: {}", path.string(), error);
}

}  // namespace

std::expected<ChunkStore, ChunkStoreError> ChunkStore::open(const fs::path& data_dir, std::string_view folder_name) {
  if (folder_name.empty() || folder_name == "." || folder_name == ".." ||
      folder_name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return std::unexpected(invalid("refused session folder name for the chunk store"));
  }
  const fs::path root = data_dir / FAILED_CHUNKS_FOLDER;
  fs::path dir = root / fs::path(std::string(folder_name));
  std::error_code ec;
  const bool created = fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ChunkStoreError{ec, fmt::format("cannot create folder {}: {}", dir.string(), ec.message())});
  if (created) {
    // Make the new folder's entry durable before chunks are stored in it.
    for (const fs::path& parent : {root, data_dir}) {
      // The root folder holds the entry of the new session folder, and the data folder holds the
      // entry of the root, so both are synced.
      if (auto synced = fsync_dir(parent); !synced) {
        return std::unexpected(ChunkStoreError{std::make_error_code(std::errc::io_error), synced.error()});
      }
    }
  }
  return ChunkStore(std::move(dir));
}

std::expected<ChunkStore, ChunkStoreError> ChunkStore::open_pending(const fs::path& data_dir) {
  return open(data_dir, std::string(PENDING_FOLDER_PREFIX) + random_uuid_v4());
}

std::vector<ChunkSessionFolder> ChunkStore::list_session_folders(const fs::path& data_dir) {
  std::vector<ChunkSessionFolder> out;
  std::error_code ec;
  fs::directory_iterator it(data_dir / FAILED_CHUNKS_FOLDER, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    // is_directory follows symbolic links, so links to folders need the separate check to be left
    // out.
    if (!it->is_directory(sec) || it->is_symlink(sec)) continue;
    std::string name = it->path().filename().string();
    const bool pending = name.starts_with(PENDING_FOLDER_PREFIX);
    // A name with the pending prefix but no UUID after it is neither kind of session folder.
    if (pending && !is_pending_folder_name(name)) continue;
    out.push_back(ChunkSessionFolder{std::move(name), it->path(), pending});
  }
  return out;
}

bool ChunkStore::is_pending() const { return is_pending_folder_name(dir_.filename().native()); }

std::expected<fs::path, ChunkStoreError> ChunkStore::put(std::string_view chunk_id, const PersistedChunk& chunk) const {
  if (!is_canonical_uuid(chunk_id)) {
    auto err = invalid("refused chunk id: not a UUID");
    log_error(kTarget, "chunk_persistence: failed to store a chunk in {}: {}", dir_.string(), err.message);
    return std::unexpected(err);
  }
  const fs::path final_path = dir_ / fmt::format("{}.bin", chunk_id);
  const fs::path tmp_path = dir_ / fmt::format("{}.bin.tmp", chunk_id);

  // Shared exit for failures once the paths are known. `renamed` tells whether the final name
  // already refers to the new file and must be removed too.
  auto fail = [&](ChunkStoreError err, bool renamed) -> std::expected<fs::path, ChunkStoreError> {
    ::unlink(tmp_path.c_str());
    // A file that is not known to be durable must not count as stored: the caller keeps the
    // chunk in memory, and a second copy on disk would be uploaded twice.
    if (renamed) ::unlink(final_path.c_str());
    log_error(kTarget, "chunk_persistence: failed to store {}: {}", final_path.string(), err.message);
    return std::unexpected(std::move(err));
  };

  const std::string bytes = encode_persisted_chunk(chunk);
  // Truncation lets a temporary file left by an earlier interrupted put be reused. Mode 0600
  // limits access to the owning user.
  Fd fd(::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(errno_error(errno, "cannot create", tmp_path), false);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(errno, "cannot write", tmp_path), false);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on incomplete content.
  if (::fsync(fd.get()) != 0) return fail(errno_error(errno, "cannot sync", tmp_path), false);
  if (fd.close() != 0) return fail(errno_error(errno, "cannot close", tmp_path), false);
  if (::rename(tmp_path.c_str(), final_path.c_str()) != 0) {
    return fail(errno_error(errno, "cannot rename onto", final_path), false);
  }
  // The rename itself becomes durable with this sync of the folder, so success is not reported
  // before it.
  if (auto synced = fsync_dir(dir_); !synced) {
    return fail(ChunkStoreError{std::make_error_code(std::errc::io_error), synced.error()}, true);
  }
  return final_path;
}

std::vector<std::pair<fs::path, PersistedChunk>> ChunkStore::scan() const {
  std::vector<std::pair<fs::path, PersistedChunk>> out;
  // Loads samples of every readable chunk into memory together; scan_headers serves callers that
  // need just the counts and times.
  for (auto& path : chunk_files(dir_)) {
    auto chunk = load_chunk(path);
    if (!chunk) {
      log_unreadable(path, chunk.error());
      continue;
    }
    out.emplace_back(std::move(path), std::move(*chunk));
  }
  return out;
}

std::vector<StoredChunkInfo> ChunkStore::scan_headers() const {
  std::vector<StoredChunkInfo> out;
  for (auto& path : chunk_files(dir_)) {
    auto opened = open_and_check(path);
    if (!opened) {
      log_unreadable(path, opened.error());
      continue;
    }
    ::close(opened->first);
    const Header& h = opened->second;
    out.push_back(StoredChunkInfo{std::move(path), h.retry_count, h.captured_at_unix_ms, h.sample_count});
  }
  return out;
}

std::expected<PersistedChunk, ChunkStoreError> ChunkStore::load(const fs::path& path) const {
  auto chunk = load_chunk(path);
  if (!chunk) {
    // The same code is used whether the file could not be opened, read or decoded; the message
    // carries the difference.
    return std::unexpected(ChunkStoreError{std::make_error_code(std::errc::illegal_byte_sequence),
                                           fmt::format("{}: {}", path.string(), chunk.error())});
  }
  return std::move(*chunk);
}

void ChunkStore::remove(const fs::path& path) const {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    log_warn(kTarget, "chunk_persistence: failed to delete {}: {}", path.string(), std::strerror(errno));
  }
}

void ChunkStore::clear_all() const {
  std::error_code ec;
  // The folder itself goes too, and put does not create it again, so storing more chunks needs a
  // new open.
  fs::remove_all(dir_, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    log_warn(kTarget, "chunk_persistence: failed to clear {}: {}", dir_.string(), ec.message());
  }
}

std::string random_uuid_v4() {
  std::random_device rd;
  std::array<unsigned char, 16> b{};
  for (size_t i = 0; i < b.size(); i += 4) {
    const uint32_t r = rd();
    for (size_t k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
  }
  // Keeps the low four bits and fixes the high ones: 0xAB becomes 0x4B. The next line keeps six
  // bits in the same way, so 0xFF becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                     b[15]);
}

bool is_canonical_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Dashes are required at these four places and hexadecimal digits elsewhere. Version and
    // variant digits are not checked, so UUIDs of other versions pass as well.
    if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

}  // namespace pexalo
