#pragma once
// Process start-up, independent of the desktop toolkit: the update-restart marker, the start
// lines and exit codes, the build-time context on its own large-stack thread, the shell
// extensions in their fixed order, the setup hook with its ordered steps, the second-launch
// handler and the deep-link listener.
//
// The process entry (src/main.cpp) and the test entry assemble the application around these and
// supply the steps that belong to the desktop integration and the services through SetupSteps.
//
// Threads: everything here runs on the main thread except create_context_on_thread's worker and
// the tasks that the setup hook spawns on the executor. DeepLinks may be used from any thread.

#include <chrono>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <expected>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/build_context.hpp"
#include "app/capabilities.hpp"
#include "app/error.hpp"
#include "ipc/dispatcher.hpp"

namespace pexalo {

struct App;
class Shell;

inline constexpr int kStartFailedExitCode = 1;
inline constexpr int kContextFailedExitCode = 101;
inline constexpr size_t kContextThreadStackBytes = 8 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kUpdateRestartDelay{1500};
// Target of the start-failure line.
inline constexpr std::string_view kStartFailureTarget = "Pexalo";
// The deep-link extension's event; its payload is the list of new addresses.
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// Entry, step 1: when PEXALO_UPDATE_RESTART holds valid UTF-8 text, removes it from the
// environment, writes the restart notice to `err` and sleeps kUpdateRestartDelay through `sleep`.
// Call before any thread starts. True when the marker was consumed.
bool consume_update_restart_marker(std::FILE* err,
                                   const std::function<void(std::chrono::milliseconds)>& sleep);

using ContextFactory = std::function<std::expected<BuildContext, std::string>()>;

struct ContextFailure {
  enum class Kind { Thread, Creation } kind;
  std::string text;  // the whole line to print
};

// Runs `factory` on a thread with an 8 MiB stack and waits for it. An exception escaping the
// factory counts as a failed creation.
std::expected<BuildContext, ContextFailure> create_context_on_thread(const ContextFactory& factory);
// The same; on failure writes the failure's line to standard error and ends the process with
// kContextFailedExitCode.
BuildContext create_context_or_exit(const ContextFactory& factory);

// The whole process entry around `run` (assembly and event loop; its value is the loop's exit
// code): consumes the update-restart marker, writes "Starting application..." to `err`, calls
// `run`, and turns its error into the start-failure log line and kStartFailedExitCode.
int run_process_entry(const std::function<std::expected<int, AppError>()>& run, std::FILE* err = stderr,
                      const std::function<void(std::chrono::milliseconds)>& sleep = {});

// The shell extensions, registered by register_extensions in this order; an empty entry has
// nothing to set up on this platform. The first failure stops the registration and start-up.
// An extension's set-up: Continue, or EndProcess when nothing more is to be done (the launch
// was handed to the running instance).
enum class ExtensionOutcome { Continue, EndProcess };
using ExtensionSetup = std::function<std::expected<ExtensionOutcome, AppError>()>;
struct ShellExtensions {
  ExtensionSetup log;              // standard output and the product's log file
  ExtensionSetup store;            // key-value stores (opened by name later)
  ExtensionSetup single_instance;  // may end the process when another instance takes the launch
  ExtensionSetup deep_link;
  ExtensionSetup autostart;        // launch at login with "--hidden"
  ExtensionSetup dialog;
  ExtensionSetup fs;
  ExtensionSetup process;
  ExtensionSetup updater;
  ExtensionSetup panels;
};
std::expected<ExtensionOutcome, AppError> register_extensions(const ShellExtensions& extensions);

// The start-up steps that belong to the desktop integration and the services. The assembly that
// owns the platform supplies the implementation; NoSetupSteps stands in for what is not built.
class SetupSteps {
 public:
  virtual ~SetupSteps() = default;
  // Assembly, before the extensions: services that go into the container and the app handle
  // (recording service, meeting-recording link, power assertions, notification panel, ...).
  virtual std::expected<void, AppError> create_services(App& app) = 0;
  // Setup hook, in this order (an error of the fallible ones stops start-up):
  // the secondary windows hidden; the main window shown, or hidden when started with "--hidden".
  virtual std::expected<void, AppError> initialize_windows(App& app) = 0;
  virtual std::expected<void, AppError> create_system_tray(App& app) = 0;
  virtual void setup_tray_event_handler(App& app) = 0;
  virtual std::expected<void, AppError> setup_quit_handler(App& app) = 0;
  virtual void verify_autostart_on_startup(App& app) = 0;
  virtual void setup_notification_event_listeners(App& app) = 0;
  // An error only when the shortcut facility cannot be installed; a shortcut that cannot be
  // registered is logged by the implementation.
  virtual std::expected<void, AppError> register_global_shortcuts(App& app) = 0;
  // Last: uploads left by an earlier run, once the user is signed in. Must not block.
  virtual void start_session_recovery(App& app) = 0;
};

class NoSetupSteps : public SetupSteps {
 public:
  std::expected<void, AppError> create_services(App&) override { return {}; }
  std::expected<void, AppError> initialize_windows(App&) override { return {}; }
  std::expected<void, AppError> create_system_tray(App&) override { return {}; }
  void setup_tray_event_handler(App&) override {}
  std::expected<void, AppError> setup_quit_handler(App&) override { return {}; }
  void verify_autostart_on_startup(App&) override {}
  void setup_notification_event_listeners(App&) override {}
  std::expected<void, AppError> register_global_shortcuts(App&) override { return {}; }
  void start_session_recovery(App&) override {}
};

// The addresses of the deep-link schemes, the ones that opened the application last, and the
// delivery of new ones: recorded as current, emitted to every window as kDeepLinkEvent, then
// handed to the native listener once one is installed.
class DeepLinks {
 public:
  void set_schemes(std::vector<std::string> schemes);
  // The arguments that are addresses of one of the schemes ("scheme:" and at least one more
  // character), in their order.
  std::vector<std::string> links_in(const std::vector<std::string>& args) const;

  void set_current(std::vector<std::string> urls);
  std::vector<std::string> current() const;
  // Told every new current list (the deep-link extension's get_current answer).
  void on_current_changed(std::function<void(const std::vector<std::string>&)> observer);
  // Called with every delivered address list; replaces an earlier listener.
  void listen(std::function<void(const nlohmann::json& payload)> listener);
  // Nothing happens for an empty list.
  void deliver(App& app, std::vector<std::string> urls);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> schemes_;
  std::vector<std::string> current_;
  std::function<void(const nlohmann::json&)> listener_;
  std::function<void(const std::vector<std::string>&)> current_observer_;
};

// What the setup hook needs besides the app and the steps.
struct SetupHookParts {
  SetupSteps* steps = nullptr;
  DeepLinks* deep_links = nullptr;
  // Reads the user's stored locale off the main thread and waits for it. The outer error (the
  // worker could not start) stops start-up; the inner one is the store's failure text.
  // Empty: load_stored_locale_on_thread.
  std::function<std::expected<std::expected<std::optional<std::string>, std::string>, AppError>(App&)> load_locale;
};

std::expected<std::expected<std::optional<std::string>, std::string>, AppError> load_stored_locale_on_thread(
    App& app);

// The setup hook: runs once on the main thread before the event loop starts serving events.
std::expected<void, AppError> setup_handler(App& app, const SetupHookParts& parts);

// Another launch of the program reached this instance: its arguments and working directory are
// ignored; the main window, when it exists, is shown, un-minimised and focused (failures
// ignored). Main thread.
void handle_second_launch(App& app);

// The native deep-link listener: a payload that is a JSON array of texts is logged (without
// queries) and brings the main window forward; anything else is dropped silently.
void handle_deep_link_event(App& app, const nlohmann::json& payload);

// What a forwarded launch does in the running instance, on the main thread: the second-launch
// handler, then any deep-link addresses among `args` delivered as one event.
void handle_forwarded_launch(App& app, DeepLinks& deep_links, const std::vector<std::string>& args);

// One page call: command, arguments, calling window, whether the page is one of the
// application's own, and the resolver (answers exactly once, from any thread).
using PageCallHandler = std::function<void(const std::string& command, nlohmann::json args, const std::string& window,
                                           bool local_page, Resolver resolve)>;

// What the assembly needs of the platform: folders, platform services, the single-instance
// guard, the shell and its event loop.
class StartupPlatform {
 public:
  virtual ~StartupPlatform() = default;
  virtual std::filesystem::path data_dir(std::string_view identifier) = 0;
  virtual std::filesystem::path log_dir(std::string_view identifier) = 0;
  // The configuration, cache and downloads folders of the pages' file-system scope (the data and
  // log folders come from data_dir and log_dir); none by default.
  virtual ScopeDirectories file_scope(std::string_view identifier) {
    (void)identifier;
    return {};
  }
  // Fills the platform services of the handle (audio backend, permissions, URL opener, launch
  // at login, microphone detector factory). They must outlive run_application.
  virtual void provide_services(App& app) = 0;
  // True when this process is the running instance; false when its launch was handed to the
  // running one (this process then ends with 0).
  virtual std::expected<bool, AppError> claim_single_instance(std::string_view identifier,
                                                              const std::vector<std::string>& args) = 0;
  // From now on later launches reach `handler` (any thread) with their arguments.
  virtual void serve_later_launches(std::function<void(std::vector<std::string>)> handler) = 0;
  // Builds the shell with the context's windows; page calls go to `calls`. The shell lives as
  // long as the platform.
  virtual std::expected<Shell*, AppError> build_shell(App& app, const BuildContext& context, PageCallHandler calls) = 0;
  // Runs the event loop until the shell exits; its exit code.
  virtual int run_loop() = 0;
  // After the loop: serves the main thread until `done` is set; wake_main() interrupts a wait.
  virtual void serve_main_until(const std::atomic<bool>& done) = 0;
  virtual void wake_main() = 0;
};

struct StartupOptions {
  std::vector<std::string> args;  // the launch's arguments, without the program name
  ContextFactory create_context;  // empty: create_build_context
  // Page calls are logged (PEXALO_LOG_IPC=1).
  bool log_page_calls = false;
};

// `run`: assembles the application (container, services, extensions in order, build-time
// context, shell, commands) and runs the setup hook and then the event loop. The value is the
// loop's exit code (0 when the launch was handed to the running instance); an error means start-up
// failed.
std::expected<int, AppError> run_application(StartupPlatform& platform, SetupSteps& steps,
                                             const StartupOptions& options);

}  // namespace pexalo
