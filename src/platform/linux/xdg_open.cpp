/*
 * Turns one call into a child process plus a detached thread that reaps it, so the caller learns
 * only whether the start succeeded.
 */
#include "platform/linux/xdg_open.hpp"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace pexalo::linux_platform {

std::expected<void, std::string> XdgUrlOpener::open(std::string_view url) {
  std::string program = program_;
  // Copied because argv needs writable, null-terminated strings and a string_view need not end in
  // a null.
  std::string argument(url);
  char* argv[] = {program.data(), argument.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener (and the browser it may become) must not hold this process's sockets and files.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so rc is formatted rather than errno.
  if (rc != 0) return std::unexpected(fmt::format("cannot start {}: {}", program_, std::strerror(rc)));

  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait; only that case retries.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace pexalo::linux_platform
