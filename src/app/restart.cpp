/*
 * Replaces the running program by launching a new copy and then ending this one.
 * restart_after_update passes through the recording check into restart_application, which gathers
 * the executable, arguments and environment and spawns the child before it asks the shell to exit.
 * That order matters: when the launch fails, the caller gets an error and the present process is
 * still running. The executable link and the arguments are read from Linux's /proc.
 */
#include "app/restart.hpp"

#include <fmt/format.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/app.hpp"
#include "app/updater.hpp"
#include "base/file_util.hpp"
#include "base/log.hpp"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace pexalo {

namespace {
constexpr std::string_view kTarget = "pexalo::restart";
constexpr std::string_view kDeletedSuffix = " (deleted)";
}  // namespace

std::filesystem::path installed_executable_path() {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // An empty path means unknown; restart_application turns it into an error.
  if (ec) return {};
  // Once the file has been replaced, the link names the old, unlinked file.
  if (path.ends_with(kDeletedSuffix)) path.resize(path.size() - kDeletedSuffix.size());
  return path;
}

std::vector<std::string> current_arguments() {
  std::vector<std::string> args;
  // The kernel ends each argument with a NUL. "app\0-x\0\0" yields "-x" and an empty argument: the
  // first entry is skipped as the program name, and empty ones are kept. If the file cannot be
  // read, the list is empty and the restart goes ahead without arguments.
  auto content = read_file("/proc/self/cmdline");
  if (!content) return args;
  size_t start = 0;
  bool first = true;
  while (start < content->size()) {
    size_t end = content->find('\0', start);
    // Covers a last argument that has no NUL after it.
    if (end == std::string::npos) end = content->size();
    if (!first) args.push_back(content->substr(start, end - start));
    first = false;
    start = end + 1;
  }
  return args;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

std::vector<std::string> environment_with(const std::vector<std::string>& environment, std::string_view name,
                                          std::string_view value) {
  std::vector<std::string> out;
  out.reserve(environment.size() + 1);
  for (const auto& entry : environment) {
    // The test for '=' protects longer names: setting PATH drops "PATH=/bin" but keeps
    // "PATHEXT=x".
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') continue;
    // An entry that is the bare name without '=' is replaced too.
    if (entry == name) continue;
    out.push_back(entry);
  }
  out.push_back(fmt::format("{}={}", name, value));
  return out;
}

std::expected<pid_t, std::string> spawn_process(const std::filesystem::path& executable,
                                                const std::vector<std::string>& args,
                                                const std::vector<std::string>& environment) {
  std::vector<std::string> argv_storage;
  argv_storage.push_back(executable.string());
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken only once argv_storage is complete, since growing the vector could move
  // its strings and leave them dangling. Both storage vectors must outlive the posix_spawn call.
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A copy is needed because envp wants pointers to mutable characters and the parameter is const.
  std::vector<std::string> env_storage = environment;
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child must not hold this process's sockets and files (the single-instance socket among
  // them) once this process has ended.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below. It
  // does not search PATH, so executable has to be a usable path.
  const int rc = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(fmt::format("cannot start {}: {}", executable.string(), std::strerror(rc)));
  return pid;
}

std::expected<void, std::string> restart_application(App& app, bool update_marker) {
  // An executable set in the updater's options takes precedence; the /proc link is the fallback
  // when there is no updater or its path is empty.
  std::filesystem::path executable = app.updater ? app.updater->options().executable : std::filesystem::path();
  if (executable.empty()) executable = installed_executable_path();
  if (executable.empty()) return std::unexpected("the installed executable is unknown");
  std::vector<std::string> env = current_environment();
  if (update_marker) env = environment_with(env, kUpdateRestartVariable, "1");
  auto pid = spawn_process(executable, current_arguments(), env);
  if (!pid) {
    log_error(kTarget, "Restart failed: {}", pid.error());
    return std::unexpected(pid.error());
  }
  // The child has already been started here, so both processes can exist side by side until the
  // shell has ended this one.
  if (app.shell) app.shell->exit(0);
  return {};
}

std::expected<void, std::string> restart_unless_recording(App& app, bool update_marker) {
  // Without a container there is no recording state to ask, and the restart proceeds.
  if (app.container) {
    const bool recording = app.container->state->recording_state->read()->is_recording;
    if (recording) {
      log_warn(kTarget, "Restart refused: a recording is in progress");
      return std::unexpected("Cannot restart while a recording is in progress");
    }
  }
  return restart_application(app, update_marker);
}

std::expected<void, std::string> restart_after_update(App& app) {
  log_info(kTarget, "Frontend requested restart after update");
  return restart_unless_recording(app, true);
}

}  // namespace pexalo
