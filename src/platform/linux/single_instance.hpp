#pragma once
// One running instance per user: the first launch holds a lock file and listens on a Unix socket
// (mode 0600) in a private runtime folder ($XDG_RUNTIME_DIR when it is private to the user); a
// later launch hands its arguments and working directory to that instance over the socket and
// learns that it was taken. A socket left by a process that died is replaced: the lock, not the
// socket file, says whether an instance runs. Both sides check that the other end belongs to the
// same user.
//
// Threads: acquire() on any thread; serve() starts one thread that accepts launches and calls
// the handler there, one launch at a time. The destructor stops that thread.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace pexalo::linux_platform {

struct LaunchRequest {
  std::vector<std::string> args;  // without the program name
  std::string cwd;
  bool operator==(const LaunchRequest&) const = default;
};

// The launch was handed to the running instance.
struct LaunchForwarded {};

class SingleInstance;
using SingleInstanceResult = std::variant<std::unique_ptr<SingleInstance>, LaunchForwarded>;

// `base` itself when it is a folder of this user that no one else may enter, else the folder
// "<identifier>-<uid>" beneath it, created with mode 0700 (it must then be this user's, mode 0700,
// and not a link).
std::expected<std::filesystem::path, std::string> private_runtime_dir(const std::filesystem::path& base,
                                                                      std::string_view identifier);

class SingleInstance {
 public:
  // Becomes the running instance (listening; launches wait until serve()) or forwards `launch`
  // to the running one, waiting up to `answer_timeout` for its receipt. Files:
  // <dir>/<identifier>.lock and <dir>/<identifier>.sock.
  static std::expected<SingleInstanceResult, std::string> acquire(
      const std::filesystem::path& dir, std::string_view identifier, const LaunchRequest& launch,
      std::chrono::milliseconds answer_timeout = std::chrono::seconds(10));

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts accepting launches; `handler` is called on the serving thread. Once only.
  void serve(std::function<void(LaunchRequest)> handler);

  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path, ino_t socket_inode);
  void serve_loop(std::function<void(LaunchRequest)> handler);

  int lock_fd_;
  int listen_fd_;
  int wake_fds_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  ino_t socket_inode_;
  std::thread thread_;
};

// The wire form of a launch: the working directory and each argument, each ended by a NUL byte.
std::string encode_launch(const LaunchRequest& launch);
// nullopt when the bytes are not a whole launch.
std::optional<LaunchRequest> decode_launch(std::string_view bytes);

}  // namespace pexalo::linux_platform
