/*
 * Takes screenshots into a private folder, either by running an external selection tool or by
 * grabbing and encoding the screen in process. Both captures call prepare_folder, which also
 * deletes expired PNG files, and reserve, which creates an empty file under an unused name.
 * capture_native lets the tool fill that file and judges the outcome by exit code and file size;
 * capture_silent encodes first and then writes through the open descriptor. run_capture_tool
 * handles the fork, the exec error report and the cancellable wait.
 */
#include "services/screenshots/screenshot_service.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/file_util.hpp"
#include "base/log.hpp"
#include "services/context/app_icon.hpp"

namespace pexalo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "pexalo::services::screenshots";
// Names tried for one capture before giving up (the time stamp, then "_2" up to this).
constexpr int kNameAttempts = 1000;

std::string errno_text(int err) { return std::strerror(err); }

// "YYYYMMDD_HHMMSS_mmm" in local time.
std::string time_stamp(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  // floor keeps the remainder between 0 and 999 ms even before the epoch: 12.345 s gives 12 and
  // 345, and -0.25 s gives -1 and 750, where truncation would give a negative part.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
  const std::time_t t = std::time_t(seconds.count());
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return fmt::format("{}_{:03}", text, millis);
}

// Decodes each sequence and rejects stray continuation bytes, truncated or overlong forms,
// surrogates and values above 0x10ffff. For C3 A9 the lead byte gives len 2, the mask 0x7f >> 2
// leaves 3, and (3 << 6) | 0x29 is 0xE9. C0 80 decodes to 0, which is below 0x80 and so overlong.
// The empty string is valid.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = uint8_t(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    uint32_t cp = len == 1 ? c : c & (0x7f >> len);
    for (size_t k = 1; k < len; ++k) {
      const auto cc = uint8_t(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

bool file_has_data(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Removes the file the capture created when it is still empty (nothing of the tool's is lost).
void remove_if_empty(const fs::path& path) {
  // lstat does not follow links, so a symbolic link at this path is not a regular file and stays.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(path.c_str());
}

// write may take only part of the data, so the loop continues from `done`. A return of 0 is
// reported as EIO, since retrying it could loop forever. The fsync makes late storage errors show
// up as a failure here; the caller keeps ownership of fd.
std::expected<void, std::string> write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(errno_text(n < 0 ? errno : EIO));
    done += size_t(n);
  }
  if (::fsync(fd) != 0) return std::unexpected(errno_text(errno));
  return {};
}

}  // namespace

void cleanup_old_screenshots(const fs::path& folder, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  const auto cutoff = now - kScreenshotRetention;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    // Needs a non-empty stem and exactly "png" in lower case: "a.png" qualifies, ".png" and
    // "a.PNG" do not.
    if (dot == std::string::npos || dot == 0 || name.compare(dot + 1, std::string::npos, "png") != 0) continue;
    struct stat st {};
    // lstat and unlink both act on a link itself, so a link is judged by its own age and its
    // target is left alone.
    if (::lstat(path.c_str(), &st) != 0) continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                        std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (modified >= cutoff) continue;
    if (::unlink(path.c_str()) != 0) {
      log_warn(kTarget, "[SCREENSHOTS] Failed to remove old screenshot {:?}: {}", path.string(), errno_text(errno));
    }
  }
}

std::expected<ToolExit, std::string> run_capture_tool(const fs::path& program, const std::vector<std::string>& args,
                                                      const CancellationToken* stopping) {
  if (!program.is_absolute()) return std::unexpected(fmt::format("{} is not an absolute path", program.string()));
  std::vector<char*> argv;
  std::string program_text = program.string();
  argv.push_back(program_text.data());
  // argv points into these copies and into program_text, so neither may change or go away before
  // execv. All of it is built before the fork because the child must not allocate memory.
  std::vector<std::string> owned(args);
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(errno_text(err));
  }
  // close_range only marks descriptors from 3 upwards as close-on-exec, so the child can still
  // write to the report pipe if execv returns, while a started tool inherits just the standard
  // three. The umask makes files the tool creates private to the user.
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    ::umask(077);
    ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
    ::execv(argv[0], argv.data());
    const int err = errno;
    (void)!::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  int exec_error = 0;
  ssize_t got;
  // Blocks until the exec is decided: a successful one closes the last write end and read returns
  // 0, a failed one delivers the errno. This works only because the parent closed its own write
  // end first.
  do {
    got = ::read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);

  // Wait for the child; while it runs, a cancelled `stopping` ends it.
  const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
  bool terminated = false;
  int status = 0;
  for (;;) {
    // Polls only when there is a token to watch and a pidfd to wait on; otherwise waitpid blocks
    // until the child ends. A result of 0 is possible only with WNOHANG, which is why `stopping`
    // can be dereferenced below without a null test.
    const pid_t done = ::waitpid(pid, &status, stopping && pidfd >= 0 ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      status = 0;
      break;
    }
    if (done == 0) {
      if (!terminated && stopping->is_cancelled()) {
        ::kill(pid, SIGTERM);
        // SIGTERM is sent once; the loop then keeps waiting until the child has been reaped.
        terminated = true;
      }
      // The pidfd becomes readable when the child exits, which ends the wait early; the 100 ms
      // limit bounds how late a cancellation is noticed.
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, 100);
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  // Checked only after the wait, so a child whose exec failed is reaped as well.
  if (got == sizeof exec_error) return std::unexpected(errno_text(exec_error));
  if (WIFEXITED(status)) return ToolExit(WEXITSTATUS(status));
  // No exit code means that the tool was ended by a signal, for example the SIGTERM above.
  return ToolExit(std::nullopt);
}

// A reserved file together with its open descriptor. There is no destructor to close fd, so
// whoever calls reserve() must do it.
struct DesktopScreenshotService::Target {
  fs::path path;
  std::string text;
  int fd = -1;
};

DesktopScreenshotService::DesktopScreenshotService(Options options) : options_(std::move(options)) {}

std::expected<fs::path, std::string> DesktopScreenshotService::prepare_folder() {
  if (options_.data_dir.empty()) return std::unexpected(std::string("Failed to resolve app data dir: no data directory"));
  const fs::path folder = options_.data_dir / "screenshots";
  if (auto made = ensure_private_dir(folder, 0700); !made) {
    return std::unexpected(fmt::format("Failed to create screenshots dir: {}", made.error()));
  }
  cleanup_old_screenshots(folder);
  return folder;
}

std::expected<DesktopScreenshotService::Target, std::string> DesktopScreenshotService::reserve(const fs::path& folder,
                                                                                              const char* prefix) {
  const std::string stamp = time_stamp(options_.now());
  if (!valid_utf8(folder.string())) return std::unexpected(std::string("Non-UTF-8 path"));
  for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
    const std::string name = attempt == 1 ? fmt::format("{}_{}.png", prefix, stamp)
                                          : fmt::format("{}_{}_{}.png", prefix, stamp, attempt);
    Target target;
    target.path = folder / name;
    // O_EXCL makes the test for a free name and the creation one step, so two captures in the same
    // millisecond cannot share a file: the second gets EEXIST and goes on to the name ending in
    // "_2".
    const int fd = ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return std::unexpected(fmt::format("Failed to create screenshot file: {}", errno_text(errno)));
    target.fd = fd;
    target.text = target.path.string();
    return target;
  }
  return std::unexpected(std::string("Failed to create screenshot file: every name is taken"));
}

CaptureResult DesktopScreenshotService::capture_native() {
  auto folder = prepare_folder();
  if (!folder) return std::unexpected(folder.error());
  auto target = reserve(*folder, "screenshot");
  if (!target) return std::unexpected(target.error());
  ::close(target->fd);
  const CancellationToken* stopping = options_.stopping ? &*options_.stopping : nullptr;
  // The tool opens the file by its path, so our descriptor is closed beforehand while the empty
  // file keeps the name reserved.
  auto exit = run_capture_tool(options_.selection_tool, {"-s", "-u", target->text}, stopping);
  if (!exit) {
    remove_if_empty(target->path);
    return std::unexpected(fmt::format("Failed to launch {}: {}", options_.selection_tool.filename().string(), exit.error()));
  }
  // Exit code 0 alone is not enough, because the reserved file exists even if the tool wrote
  // nothing. Any other end is answered with no path and not as an error; a file that did receive
  // data is kept.
  if (*exit == 0 && file_has_data(target->path)) return target->text;
  remove_if_empty(target->path);
  return std::optional<std::string>{};
}

CaptureResult DesktopScreenshotService::capture_silent(std::optional<uint32_t> pid) {
  auto folder = prepare_folder();
  if (!folder) return std::unexpected(folder.error());
  if (!options_.screen) return std::unexpected(std::string("Failed to capture the screen: no display"));
  std::optional<uint32_t> window;
  if (pid) {
    auto found = options_.screen->window_of_pid(*pid);
    if (!found) return std::unexpected(fmt::format("Failed to capture the screen: {}", found.error()));
    // Having no window is a separate error, so a capture asked for one process never falls back to
    // grab() without a window.
    if (!*found) return std::unexpected(fmt::format("No window of process {} to capture", *pid));
    window = *found;
  }
  auto image = options_.screen->grab(window);
  if (!image) return std::unexpected(fmt::format("Failed to capture the screen: {}", image.error()));
  // Grabbing and encoding come before reserve(), so their failures leave no empty file behind.
  auto png = encode_png(*image);
  if (!png) return std::unexpected(std::string("Failed to capture the screen: the image cannot be encoded"));

  auto target = reserve(*folder, "context");
  if (!target) return std::unexpected(target.error());
  auto written = write_all(target->fd, *png);
  ::close(target->fd);
  // A partly written image is removed, so a returned path stands for a file that was written and
  // synced in full.
  if (!written) {
    ::unlink(target->path.c_str());
    return std::unexpected(fmt::format("Failed to write screenshot: {}", written.error()));
  }
  return target->text;
}

}  // namespace pexalo
