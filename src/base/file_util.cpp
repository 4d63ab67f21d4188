/*
 * Writes files by replacing them whole, prepares folders with a given mode and reads files into
 * strings. Failures come back as text naming the step and the path, not as exceptions raised for a
 * failed system call. Replacing a file ends with a sync of its folder, so the new directory entry
 * reaches the disk too.
 */
#include "base/file_util.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>

namespace pexalo {

namespace {
std::string errno_text(std::string_view what, const std::filesystem::path& p) {
  return fmt::format("{} {}: {}", what, p.string(), std::strerror(errno));
}
}  // namespace

std::expected<void, std::string> fsync_dir(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text("cannot open folder", dir));
  int rc = ::fsync(fd);
  // close() may overwrite errno, so the value from fsync is kept for the message.
  int saved = errno;
  ::close(fd);
  if (rc != 0) {
    errno = saved;
    return std::unexpected(errno_text("cannot sync folder", dir));
  }
  return {};
}

std::expected<void, std::string> atomic_write_file(const std::filesystem::path& path, std::string_view content,
                                                   unsigned mode) {
  // The temporary file shares the target's folder because rename() cannot cross file systems. A
  // bare "a.txt" has no parent and uses ".".
  const auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::random_device rd;
  const auto tmp = dir / fmt::format(".{}.{:08x}.tmp", path.filename().string(), rd());
  // O_EXCL makes a name clash an error instead of reusing that file. The umask can clear bits of
  // mode here, hence the fchmod that follows.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno_text("cannot create", tmp));
  ::fchmod(fd, mode);
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto err = errno_text("cannot write", tmp);
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected(err);
    }
    // write() may take part of the data: with 10 bytes left and 4 written, the next round sends
    // the other 6.
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Synced before the rename, or a crash could leave the target's name on incomplete data.
  if (::fsync(fd) != 0) {
    auto err = errno_text("cannot sync", tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    auto err = errno_text("cannot rename onto", path);
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  // An error from here still leaves the new content in place under the target's name.
  return fsync_dir(dir);
}

std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir, unsigned mode) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("cannot create folder {}: {}", dir.string(), ec.message()));
  if (::chmod(dir.c_str(), mode) != 0) return std::unexpected(errno_text("cannot set mode of", dir));
  return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot open {}", path.string()));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::unexpected(fmt::format("cannot read {}", path.string()));
  return ss.str();
}

}  // namespace pexalo
