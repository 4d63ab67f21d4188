#pragma once
// Running the real program in the desktop tests: a HOME, XDG folders and runtime folder of its own
// (so it shares no settings, log, socket or lock with anything else), started as a child process
// with its output in a file, and ended with SIGTERM, then SIGKILL if it does not go.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace pexalo::xtest {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls `done` every 100 ms until it answers true (true) or `timeout` passes (false).
template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// A private home: folders home, data, state, cache, config and run (0700) in a temporary folder,
// and this process's environment with HOME and the XDG folders pointing there (PEXALO_ variables
// left out).
struct PrivateHome {
  PrivateHome() {
    const auto& root = dir.path();
    for (const char* sub : {"home", "data", "state", "cache", "config", "run"}) {
      std::filesystem::create_directories(root / sub);
    }
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.starts_with("HOME=") || entry.starts_with("XDG_") || entry.starts_with("PEXALO_")) continue;
      env.push_back(entry);
    }
    for (const auto& [key, sub] : std::vector<std::pair<std::string, std::string>>{{"HOME", "home"},
                                                                                   {"XDG_DATA_HOME", "data"},
                                                                                   {"XDG_STATE_HOME", "state"},
                                                                                   {"XDG_CACHE_HOME", "cache"},
                                                                                   {"XDG_CONFIG_HOME", "config"},
                                                                                   {"XDG_RUNTIME_DIR", "run"}}) {
      env.push_back(key + "=" + (root / sub).string());
    }
  }
  const std::filesystem::path& path() const { return dir.path(); }

  TempDir dir;
  std::vector<std::string> env;
};

// Starts `args` (args[0] the program, looked up on PATH) with `env`, standard output and error
// into `output`. -1 when it cannot be started.
inline pid_t spawn_program(std::vector<std::string> args, std::vector<std::string> env,
                           const std::filesystem::path& output) {
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Ends `pid` if it still runs: SIGTERM, and SIGKILL after 5 s.
inline void stop_program(pid_t pid) {
  if (pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) != 0) return;
  ::kill(pid, SIGTERM);
  if (eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(5))) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace pexalo::xtest
