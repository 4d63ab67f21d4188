/*
 * Lets the first process of a user hold a lock and receive the launches of later ones. acquire()
 * tries the lock: the winner replaces the socket file, binds and listens; a loser sends its
 * encoded launch through forward() and waits for a one-byte receipt. serve() then starts the
 * thread running serve_loop(), which reads a message to its end, decodes it, sends the receipt and
 * calls the handler. Launches that connect between acquire() and serve() wait in the listen
 * backlog. The destructor ends the thread through a pipe before it closes the descriptors that
 * thread polls.
 */
#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/log.hpp"

namespace pexalo::linux_platform {

namespace {

constexpr std::string_view kTarget = "pexalo::single_instance";
// A message that grows past 1,048,576 bytes is dropped. The size is tested before each read, so
// the buffer may pass the limit by up to one 4096-byte read.
constexpr size_t kMaxLaunchBytes = 1 << 20;
constexpr char kReceipt = '\x06';
constexpr auto kReadTimeout = std::chrono::seconds(2);
// The running instance holds the lock before it listens: a launch that finds the lock taken
// retries the connection for this long.
constexpr auto kConnectPatience = std::chrono::seconds(5);

std::string errno_text(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

// Closes its descriptor on scope exit, which for the lock file also drops the lock. release()
// hands the descriptor on and leaves -1, which the destructor skips.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::expected<sockaddr_un, std::string> address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  // The terminating NUL must fit too: with Linux's 108-byte sun_path, a path of 107 bytes passes
  // and one of 108 is refused.
  if (p.size() >= sizeof addr.sun_path) return std::unexpected(fmt::format("socket path too long: {}", p));
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

// Asks the kernel for the peer's credentials instead of relying on anything the peer sends. A
// failed query counts as another user.
bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

// Waits until `fd` is readable or `timeout` has passed.
bool wait_readable(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (rc < 0 && errno == EINTR) continue;
    return rc > 0;
  }
}

// send may take only part of the data, so the rest goes out in further rounds. MSG_NOSIGNAL turns
// a closed peer into an error return instead of a SIGPIPE, which by default ends the process.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Hands `launch` to the instance listening at `path`. ECONNREFUSED and ENOENT come back as errno
// in `connect_errno` so that the caller can retry.
std::expected<void, std::string> forward(const std::filesystem::path& path, const LaunchRequest& launch,
                                         std::chrono::milliseconds answer_timeout, int* connect_errno) {
  *connect_errno = 0;
  auto addr = address_of(path);
  if (!addr) return std::unexpected(addr.error());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::unexpected(errno_text("socket"));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    *connect_errno = errno;
    return std::unexpected(errno_text(fmt::format("cannot reach the running instance at {}", path.string())));
  }
  if (!peer_is_same_user(fd.get())) {
    return std::unexpected(fmt::format("the instance socket {} belongs to another user", path.string()));
  }
  // Shutting down the write side afterwards marks the end of the message: the receiver reads until
  // end of stream and would otherwise time out. Failures from here on leave connect_errno at 0, so
  // the caller does not send the launch twice.
  if (!write_all(fd.get(), encode_launch(launch))) return std::unexpected(errno_text("cannot send the launch"));
  ::shutdown(fd.get(), SHUT_WR);
  char receipt = 0;
  if (!wait_readable(fd.get(), answer_timeout) || ::recv(fd.get(), &receipt, 1, 0) != 1 || receipt != kReceipt) {
    return std::unexpected("the running instance did not take the launch");
  }
  return {};
}

}  // namespace

std::string encode_launch(const LaunchRequest& launch) {
  std::string out;
  out.append(launch.cwd).push_back('\0');
  for (const auto& a : launch.args) out.append(a).push_back('\0');
  return out;
}

// Splits at each NUL, the first field being the working directory. For "/tmp" with the arguments
// "a" and "" the input is 8 bytes: the fields end at 4, 6 and 7, then start reaches 8 and the loop
// stops, so the empty argument survives.
std::optional<LaunchRequest> decode_launch(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
  LaunchRequest launch;
  bool first = true;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\0', start);
    std::string field(bytes.substr(start, end - start));
    if (first) {
      launch.cwd = std::move(field);
      first = false;
    } else {
      launch.args.push_back(std::move(field));
    }
    start = end + 1;
  }
  return launch;
}

std::expected<std::filesystem::path, std::string> private_runtime_dir(const std::filesystem::path& base,
                                                                      std::string_view identifier) {
  const uid_t uid = ::geteuid();
  struct stat st{};
  // lstat reports a link itself, so a base that is a link fails the folder test. Mode 0700 & 077
  // is 0 and passes; 0750 & 077 is 050 and leads to the subfolder.
  if (::lstat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0) {
    return base;
  }
  const std::filesystem::path dir = base / fmt::format("{}-{}", identifier, uid);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(dir.string()));
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(errno_text(dir.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) {
    return std::unexpected(fmt::format("{} is not a private folder of this user", dir.string()));
  }
  return dir;
}

std::expected<SingleInstanceResult, std::string> SingleInstance::acquire(const std::filesystem::path& dir,
                                                                         std::string_view identifier,
                                                                         const LaunchRequest& launch,
                                                                         std::chrono::milliseconds answer_timeout) {
  const std::filesystem::path lock_path = dir / fmt::format("{}.lock", identifier);
  const std::filesystem::path socket_path = dir / fmt::format("{}.sock", identifier);

  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return std::unexpected(errno_text(fmt::format("cannot open {}", lock_path.string())));
  struct stat st{};
  if (::fstat(lock.get(), &st) != 0 || st.st_uid != ::geteuid()) {
    return std::unexpected(fmt::format("{} belongs to another user", lock_path.string()));
  }

  // Non-blocking, so a taken lock shows at once that another instance runs. The kernel drops the
  // lock when its holder ends, even by a crash, so the lock file itself can stay on disk.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected(errno_text(fmt::format("cannot lock {}", lock_path.string())));
    // Another instance runs: it may still be on its way to listening.
    const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
    for (;;) {
      int connect_errno = 0;
      auto sent = forward(socket_path, launch, answer_timeout, &connect_errno);
      if (sent) return SingleInstanceResult{LaunchForwarded{}};
      const bool retry = connect_errno == ECONNREFUSED || connect_errno == ENOENT;
      // Only a refused connection or an absent socket is retried. The deadline is tested after an
      // attempt, so at least one is made, and an attempt waiting for its receipt is not cut short
      // by it.
      if (!retry || std::chrono::steady_clock::now() >= deadline) return std::unexpected(sent.error());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // This is the running instance now; any socket file left behind belongs to a process that ended.
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(errno_text(fmt::format("cannot remove the stale socket {}", socket_path.string())));
  }
  auto addr = address_of(socket_path);
  if (!addr) return std::unexpected(addr.error());
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return std::unexpected(errno_text("socket"));
  // The folder is private to the user; the file mode is tightened before anyone is listened to.
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return std::unexpected(errno_text(fmt::format("cannot bind {}", socket_path.string())));
  }
  // Connections are refused until listen() runs, and later launches retry them. The inode read
  // here lets the destructor recognise this socket file.
  if (::chmod(socket_path.c_str(), 0600) != 0 || ::lstat(socket_path.c_str(), &st) != 0) {
    const std::string error = errno_text(socket_path.string());
    ::unlink(socket_path.c_str());
    return std::unexpected(error);
  }
  if (::listen(listener.get(), 16) != 0) {
    const std::string error = errno_text(fmt::format("cannot listen on {}", socket_path.string()));
    ::unlink(socket_path.c_str());
    return std::unexpected(error);
  }
  return SingleInstanceResult{std::unique_ptr<SingleInstance>(
      new SingleInstance(lock.release(), listener.release(), socket_path, st.st_ino))};
}

SingleInstance::SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path, ino_t socket_inode)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)), socket_inode_(socket_inode) {}

SingleInstance::~SingleInstance() {
  // The thread polls the listening socket and the pipe, so it must end before they are closed. The
  // join waits for a handler call in progress, so this object must not be destroyed from inside
  // the handler.
  if (thread_.joinable()) {
    const char stop = 1;
    (void)!::write(wake_fds_[1], &stop, 1);
    thread_.join();
  }
  for (int fd : wake_fds_) {
    if (fd >= 0) ::close(fd);
  }
  // Remove the socket file only while it is still the one this instance bound.
  struct stat st{};
  // The lock is still held here, so no successor can have bound the path yet.
  if (::lstat(socket_path_.c_str(), &st) == 0 && st.st_ino == socket_inode_) ::unlink(socket_path_.c_str());
  ::close(listen_fd_);
  ::close(lock_fd_);  // releases the lock
}

void SingleInstance::serve(std::function<void(LaunchRequest)> handler) {
  if (thread_.joinable()) return;
  if (::pipe2(wake_fds_, O_CLOEXEC) != 0) {
    log_error(kTarget, "Cannot serve later launches: {}", std::strerror(errno));
    return;
  }
  thread_ = std::thread([this, handler = std::move(handler)]() mutable { serve_loop(std::move(handler)); });
}

void SingleInstance::serve_loop(std::function<void(LaunchRequest)> handler) {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log_error(kTarget, "Waiting for later launches failed: {}", std::strerror(errno));
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    Fd client(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (client.get() < 0) continue;
    if (!peer_is_same_user(client.get())) {
      log_warn(kTarget, "Refused a launch from another user");
      continue;
    }
    std::string bytes;
    char buf[4096];
    bool complete = false;
    while (bytes.size() <= kMaxLaunchBytes) {
      if (!wait_readable(client.get(), std::chrono::duration_cast<std::chrono::milliseconds>(kReadTimeout))) break;
      const ssize_t n = ::recv(client.get(), buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      // End of stream, from the sender's shutdown, is what proves that the message is whole; a
      // time-out, an error or an oversized message leaves complete false.
      if (n == 0) {
        complete = true;
        break;
      }
      bytes.append(buf, static_cast<size_t>(n));
    }
    auto launch = complete ? decode_launch(bytes) : std::nullopt;
    if (!launch) {
      log_warn(kTarget, "Dropped an incomplete launch message");
      continue;
    }
    // Sent before the handler runs, so the launching process does not wait for the handler's work.
    write_all(client.get(), std::string_view(&kReceipt, 1));
    handler(std::move(*launch));
  }
}

}  // namespace pexalo::linux_platform
