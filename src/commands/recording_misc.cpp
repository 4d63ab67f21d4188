/*
 * Answers two page requests: the default microphone's name and the content of a file below the app
 * data folder. A requested path is resolved and compared with the resolved root, then opened, and
 * the open descriptor is checked again before any byte is read. Errors leave the reader as the
 * bare cause; the command handler adds the prefix the page sees.
 */
#include "commands/recording_misc.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "audio/device.hpp"

namespace pexalo {

namespace {

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::generic_category().message(code), code); }

// True when `inner` lies strictly below `outer`; both are fully resolved paths.
bool strictly_inside(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  // Compares whole path components, not text, so /data/app does not contain /data/app2/x: the walk
  // stops at app against app2. For /data/app and /data/app/a.wav the outer path ends first and
  // a.wav remains, giving true; two equal paths leave nothing over and give false.
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *o != *i) return false;
  }
  return i != inner.end();
}

// Owns one descriptor and closes it on every way out of the reader, early error returns included.
// A negative number from a failed open is held but not closed; copying is deleted so that no two
// objects close the same descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<std::vector<uint8_t>, std::string> read_audio_file_in(const std::filesystem::path& data_dir,
                                                                    const std::filesystem::path& file_path,
                                                                    uintmax_t max_bytes) {
  std::error_code ec;
  // Resolving needs the path to exist, so a missing folder already ends here.
  const auto root = std::filesystem::canonical(data_dir, ec);
  if (ec) return std::unexpected(fmt::format("app data folder unavailable: {}", os_error_text(ec.value())));
  const auto target = std::filesystem::canonical(file_path, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  if (!strictly_inside(root, target)) return std::unexpected(std::string("path is outside the app data folder"));

  // O_NOFOLLOW: the resolved path must still name the file itself when it is opened; O_NONBLOCK:
  // a FIFO put there cannot hold the caller, it is refused below as not a regular file.
  Fd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(os_error_text(errno));
  struct stat st {};
  // Asks about the open descriptor, not the path, so the answer describes the very file that will
  // be read.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  // Checked before the reserve below, so an oversized file costs no memory; a size equal to the
  // limit passes.
  if (static_cast<uintmax_t>(st.st_size) > max_bytes) {
    return std::unexpected(fmt::format("file is larger than {} bytes", max_bytes));
  }

  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (n == 0) break;
    // The file can grow after its size was taken, so the limit holds for each block too. With a
    // limit of 100000, a first block of 65536 bytes fits, and a second of 40000 would make 105536
    // and is refused.
    if (bytes.size() + static_cast<size_t>(n) > max_bytes) {
      return std::unexpected(fmt::format("file is larger than {} bytes", max_bytes));
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

std::expected<void, std::string> register_recording_misc_commands(Dispatcher& d) {
  if (auto r = d.add("get_default_mic_name",
                     [](CommandCall& c) -> CommandResult {
                       if (!c.app.audio_backend) return std::unexpected(std::string("No default input device found"));
                       auto device = default_input_device(*c.app.audio_backend);
                       if (!device) return std::unexpected(device.error());
                       return nlohmann::json(device->name);
                     });
      !r) {
    return r;
  }
  return d.add("read_audio_file", [](CommandCall& c) -> CommandResult {
    auto path = c.args.get<std::string>("filePath");
    if (!path) return std::unexpected(path.error());
    auto bytes = read_audio_file_in(c.app.data_dir, *path);
    if (!bytes) return std::unexpected(fmt::format("Failed to read audio file: {}", bytes.error()));
    return byte_array_value(std::move(*bytes));
  });
}

}  // namespace pexalo
