/*
 * Takes the process from its entry to its exit code. run_process_entry turns a failed start into a
 * reported line; run_application fills the App handle, sets up the extensions, builds the context,
 * the router and the shell, then runs setup_handler and the event loop. Links from the first
 * command line and from later launches both pass through DeepLinks. The order matters: an
 * extension can end the process before the costly context is built, and the tasks are drained
 * while the objects they use still live.
 */
#include "startup/startup.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>

#include "app/api_config.hpp"
#include "app/app.hpp"
#include "app/locale.hpp"
#include "app/restart.hpp"
#include "app/updater.hpp"
#include "app/version_gate.hpp"
#include "base/file_util.hpp"
#include "base/http_client.hpp"
#include "base/log.hpp"
#include "build_config.hpp"
#include "commands/plugin_commands.hpp"
#include "commands/register_all.hpp"
#include "commands/window_label.hpp"
#include "services/signin/auth_service.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::startup";

// Strict check: the lead byte gives the number of continuation bytes, each adds six bits to the
// code point, and the result is held against the smallest value allowed for that length. E2 82 AC
// gives 0x2, 0x82, then 0x20AC, which is at least 0x800 and passes; C0 80 gives 0, below 0x80, and
// is refused.
bool valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of the
    // text fails before anything is read past it.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += extra + 1;
  }
  return true;
}

// Carries the factory to the context thread and the outcome back; an empty result means that the
// thread stored nothing.
struct ContextJob {
  const ContextFactory* factory = nullptr;
  std::optional<std::expected<BuildContext, std::string>> result;
};

// Thread entry in the form pthread_create wants. An exception leaving it would end the process, so
// what the factory throws becomes an error string in the job.
void* run_context_job(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->result = (*job->factory)();
  } catch (const std::exception& e) {
    job->result = std::unexpected(std::string(e.what()));
  } catch (...) {
    job->result = std::unexpected(std::string("unknown exception"));
  }
  return nullptr;
}

// Query parts are cut off so that what a link carries there stays out of the log.
std::string joined_for_log(const std::vector<std::string>& urls) {
  std::vector<std::string> shown;
  shown.reserve(urls.size());
  for (const auto& url : urls) shown.push_back(url_without_query(url));
  return fmt::format("[{}]", fmt::join(shown, ", "));
}

}  // namespace

// Gives true when the variable is set to valid UTF-8. It is removed before the wait, so neither
// this process nor one it starts later takes it for a new restart. A value that is not UTF-8
// counts as absent and stays in the environment.
bool consume_update_restart_marker(std::FILE* err,
                                   const std::function<void(std::chrono::milliseconds)>& sleep) {
  const std::string name(kUpdateRestartVariable);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || !valid_utf8(value)) return false;
  ::unsetenv(name.c_str());
  std::fputs("Restarting after update \xE2\x80\x94 waiting for previous instance to exit\n", err);
  std::fflush(err);
  if (sleep) sleep(kUpdateRestartDelay);
  return true;
}

// Uses pthreads directly because std::thread has no way to ask for a stack size. Kind::Thread
// means that the thread could not be started, Kind::Creation that the factory failed or threw.
std::expected<BuildContext, ContextFailure> create_context_on_thread(const ContextFactory& factory) {
  ContextJob job;
  job.factory = &factory;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &run_context_job, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error code instead of setting errno, so rc itself goes to strerror.
  if (rc != 0) {
    return std::unexpected(ContextFailure{ContextFailure::Kind::Thread,
                                          fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc))});
  }
  // The job lives on this stack and the thread writes into it, so the join has to come before the
  // result is read and before this function returns.
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    return std::unexpected(ContextFailure{
        ContextFailure::Kind::Creation,
        fmt::format("The generated build-time context failed during creation: {}",
                    job.result ? job.result->error() : std::string("no result"))});
  }
  return std::move(**job.result);
}

// std::exit does not unwind the stack, so the locals of the callers are not destroyed; the log is
// therefore flushed by hand first.
BuildContext create_context_or_exit(const ContextFactory& factory) {
  auto context = create_context_on_thread(factory);
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().text.c_str());
    std::fflush(stderr);
    flush_logs();
    std::exit(kContextFailedExitCode);
  }
  return std::move(*context);
}

int run_process_entry(const std::function<std::expected<int, AppError>()>& run, std::FILE* err,
                      const std::function<void(std::chrono::milliseconds)>& sleep) {
  // The wait comes before run, so the previous instance has time to leave before the
  // single-instance claim. A missing sleep function becomes a real sleep here, whereas
  // consume_update_restart_marker alone would skip the wait.
  consume_update_restart_marker(err, sleep ? sleep : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
  std::fputs("Starting application...\n", err);
  std::fflush(err);
  std::expected<int, AppError> result = std::unexpected(AppError::internal("no result"));
  try {
    result = run();
  } catch (const std::exception& e) {
    result = std::unexpected(AppError::internal(e.what()));
  }
  if (result) return *result;
  const std::string line = fmt::format("Application failed to start: {}", result.error().display());
  if (log_enabled(LogLevel::Error)) {
    log_message(LogLevel::Error, kStartFailureTarget, line);
    flush_logs();
  } else {
    // No log sink yet (the failure came before the log extension): the line still reaches the user.
    std::fprintf(err, "%s\n", line.c_str());
    std::fflush(err);
  }
  return kStartFailedExitCode;
}

// Runs the setups in list order, passes over unset ones, and stops at the first error or
// EndProcess. The log stands first so that the later ones can write to it; the single-instance
// claim stands before the updater, so a launch that is handed over creates none.
std::expected<ExtensionOutcome, AppError> register_extensions(const ShellExtensions& extensions) {
  for (const ExtensionSetup* setup :
       {&extensions.log, &extensions.store, &extensions.single_instance, &extensions.deep_link, &extensions.autostart,
        &extensions.dialog, &extensions.fs, &extensions.process, &extensions.updater, &extensions.panels}) {
    if (!*setup) continue;
    auto r = (*setup)();
    if (!r || *r == ExtensionOutcome::EndProcess) return r;
  }
  return ExtensionOutcome::Continue;
}

void DeepLinks::set_schemes(std::vector<std::string> schemes) {
  std::lock_guard lock(mutex_);
  schemes_ = std::move(schemes);
}

// An argument is a link when a scheme is followed directly by a colon and at least one more
// character. With the scheme "app", "app:x" counts; "app:" does not (4 is not greater than 3 + 1),
// nor does "apple:x". Case matters. The break keeps an argument that fits two schemes from being
// listed twice.
std::vector<std::string> DeepLinks::links_in(const std::vector<std::string>& args) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> urls;
  for (const std::string& arg : args) {
    for (const std::string& scheme : schemes_) {
      if (arg.size() > scheme.size() + 1 && arg.starts_with(scheme) && arg[scheme.size()] == ':') {
        urls.push_back(arg);
        break;
      }
    }
  }
  return urls;
}

// The observer is copied under the lock but called after its release, so it can call back into
// this object without waiting for a lock its own thread holds.
void DeepLinks::set_current(std::vector<std::string> urls) {
  std::function<void(const std::vector<std::string>&)> observer;
  {
    std::lock_guard lock(mutex_);
    current_ = urls;
    observer = current_observer_;
  }
  if (observer) observer(urls);
}

std::vector<std::string> DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// Does not report the present links to the new observer; run_application passes them on itself
// before it registers one.
void DeepLinks::on_current_changed(std::function<void(const std::vector<std::string>&)> observer) {
  std::lock_guard lock(mutex_);
  current_observer_ = std::move(observer);
}

void DeepLinks::listen(std::function<void(const nlohmann::json&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

// Stores the links first, then tells the pages, then the listener, so whoever reacts by asking for
// the current links finds the new ones. An empty list changes nothing, which keeps the earlier
// links through a launch without any. A failed emit is logged and does not hold back the listener.
void DeepLinks::deliver(App& app, std::vector<std::string> urls) {
  if (urls.empty()) return;
  set_current(urls);
  const nlohmann::json payload = urls;
  if (app.shell) {
    if (auto r = app.shell->emit_all(kDeepLinkEvent, payload); !r) {
      log_warn(kTarget, "Failed to emit {}: {}", kDeepLinkEvent, r.error());
    }
  }
  std::function<void(const nlohmann::json&)> listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  if (listener) listener(payload);
}

// The outer error means that the thread could not be started; the inner result is that of
// get_user_locale, where none stands for no stored choice. setup_handler gives up on the outer
// error but only warns about the inner one.
std::expected<std::expected<std::optional<std::string>, std::string>, AppError> load_stored_locale_on_thread(
    App& app) {
  std::expected<std::optional<std::string>, std::string> stored = std::nullopt;
  try {
    std::thread worker([&] { stored = get_user_locale(app); });
    worker.join();
  } catch (const std::system_error& e) {
    return std::unexpected(AppError::io(e.what()));
  }
  return stored;
}

// Runs after the shell is built and before the event loop. A failed locale thread or a step that
// returns an error ends the start at once, and the later steps are not run; the void steps cannot
// stop it.
std::expected<void, AppError> setup_handler(App& app, const SetupHookParts& parts) {
  NoSetupSteps none;
  SetupSteps& steps = parts.steps ? *parts.steps : none;

  log_info(kTarget, "Application setup starting");
  init_locale();
  auto loaded = parts.load_locale ? parts.load_locale(app) : load_stored_locale_on_thread(app);
  if (!loaded) return std::unexpected(loaded.error());
  // A stored locale wins over the system's. If reading it failed, set_locale is not called and the
  // state left by init_locale stays.
  if (*loaded) {
    const std::string effective = loaded->value().value_or(get_system_locale());
    set_locale(effective);
    log_info(kTarget, "Loaded effective locale: {}", effective);
  } else {
    log_warn(kTarget, "Failed to load effective locale, using system default: {}", loaded->error());
  }
  log_info(kTarget, "Locale system initialized with locale: {}", get_current_locale());

  if (parts.deep_links) {
    // The listener keeps a reference to app, which holds in run_application because the DeepLinks
    // object is destroyed before the App.
    parts.deep_links->listen([&app](const nlohmann::json& payload) { handle_deep_link_event(app, payload); });
  }

  if (auto r = steps.initialize_windows(app); !r) return r;

  // Handed to the executor so that the start need not wait for it; without an executor it is left
  // out, as is the update check below.
  if (app.executor) app.executor->spawn([&app] { initialize_api_config(app); }, "api-config");

  if (auto r = steps.create_system_tray(app); !r) return r;
  steps.setup_tray_event_handler(app);

  if (auto r = steps.setup_quit_handler(app); !r) return r;
  log_info(kTarget, "Quit handler configured (Ctrl+Q, SIGTERM, SIGHUP, logind) - preserving reopen functionality");

  steps.verify_autostart_on_startup(app);
  if (app.executor) app.executor->spawn([&app] { setup_auto_updater(app); }, "startup-update-check");
  steps.setup_notification_event_listeners(app);

  if (auto r = steps.register_global_shortcuts(app); !r) return r;

  steps.start_session_recovery(app);
  log_info(kTarget, "Application setup complete");
  return {};
}

// Needs app.shell to be set. Without a main window nothing happens. The results of the window
// calls are dropped, so one that fails does not keep the next from running.
void handle_second_launch(App& app) {
  Shell& shell = *app.shell;
  if (!shell.has_window("main")) return;
  (void)shell.show_window("main");
  (void)shell.unminimize_window("main");
  (void)shell.focus_window("main");
  log_info(kTarget, "Focused main window due to new instance attempt");
}

// Accepts only an array of strings: a single item of another type and the whole payload is ignored
// before anything is logged or shown. The links are not followed here; the window is raised and
// the page fetches them.
void handle_deep_link_event(App& app, const nlohmann::json& payload) {
  if (!payload.is_array()) return;
  std::vector<std::string> urls;
  for (const auto& item : payload) {
    if (!item.is_string()) return;
    urls.push_back(item.get<std::string>());
  }
  log_info(kTarget, "Deep link received: {}", joined_for_log(urls));
  Shell& shell = *app.shell;
  if (!shell.has_window("main")) return;
  if (auto r = shell.show_window("main"); !r) {
    log_error(kTarget, "Failed to show window: {}", r.error());
    return;
  }
  if (auto r = shell.focus_window("main"); !r) {
    log_error(kTarget, "Failed to focus window: {}", r.error());
    return;
  }
  log_info(kTarget, "Application opened and focused from the deep link; the page's polling does the rest");
}

// The window comes forward even when args holds no link, since deliver returns at once for an
// empty list.
void handle_forwarded_launch(App& app, DeepLinks& deep_links, const std::vector<std::string>& args) {
  handle_second_launch(app);
  deep_links.deliver(app, deep_links.links_in(args));
}

namespace {

// Where later launches go: cleared when the application ends, so that a launch arriving then
// finds nothing to act on.
struct LaunchTarget {
  // Guards both pointers and stays locked while a launch is handled, so they cannot be cleared
  // halfway through.
  std::mutex mutex;
  App* app = nullptr;
  DeepLinks* deep_links = nullptr;
};

}  // namespace

// Returns the loop's exit code, 0 for a launch handed to the running instance, or the error that
// stopped the start. A failed context does not return at all: create_context_or_exit ends the
// process.
std::expected<int, AppError> run_application(StartupPlatform& platform, SetupSteps& steps,
                                             const StartupOptions& options) {
  const std::string identifier = build::kIdentifier;

  // Declared first, destroyed last: everything that tasks and page calls may still reach.
  App app;
  NullDesktopHooks null_hooks;
  DeepLinks deep_links;
  // Optional because these can be built only in steps 3 and 4, yet have to be declared above the
  // executor to outlive its tasks.
  std::optional<BuildContext> context;
  std::optional<Dispatcher> dispatcher;
  std::optional<ExtensionCommands> extension_commands;
  std::optional<IpcRouter> router;
  // Shared because the callback given to serve_later_launches, and what it posts, may outlive this
  // function's locals.
  auto launch_target = std::make_shared<LaunchTarget>();
  // Declared last, so it is destroyed first: it waits for the tasks that use the objects above.
  TaskExecutor executor;

  // 1. The container and the services of the handle.
  app.container = std::make_shared<Container>();
  app.executor = &executor;
  app.hooks = &null_hooks;
  app.data_dir = platform.data_dir(identifier);
  app.log_dir = platform.log_dir(identifier);
  app.file_scope = platform.file_scope(identifier);
  // Overwrites the platform's entries so that the scope and the handle name the same folders.
  app.file_scope.app_data = app.data_dir;
  app.file_scope.app_local_data = app.data_dir;
  app.file_scope.app_log = app.log_dir;
  platform.provide_services(app);
  // Has to be in place before create_services, as assembling the recording side needs it.
  app.container->auth_service = AuthService::create(app);
  if (auto r = steps.create_services(app); !r) return std::unexpected(r.error());

  // 2. The extensions, set up in their fixed order before the build-time context exists: they
  // take their settings from the build-time configuration, so a launch handed to the running
  // instance ends without building the whole context.
  const BuildInputs build_inputs = default_build_inputs();
  ShellExtensions extensions;
  extensions.log = [&]() -> std::expected<ExtensionOutcome, AppError> {
    // Folder errors are collected and logged after the sink is installed, since no log exists
    // before that. Neither a missing folder nor a missing log file stops the start.
    std::string dir_errors;
    for (const auto& dir : {app.data_dir, app.log_dir}) {
      if (auto r = ensure_private_dir(dir); !r) dir_errors += fmt::format("Cannot create {}: {}. ", dir.string(), r.error());
    }
    std::string file_error;
    install_product_log_sink(LogFileConfig{app.log_dir}, &file_error);
    if (!dir_errors.empty()) log_error(kTarget, "{}", dir_errors);
    if (!file_error.empty()) log_warn(kTarget, "Log file unavailable: {}", file_error);
    return ExtensionOutcome::Continue;
  };
  extensions.single_instance = [&]() -> std::expected<ExtensionOutcome, AppError> {
    auto first = platform.claim_single_instance(identifier, options.args);
    if (!first) return std::unexpected(first.error());
    if (*first) return ExtensionOutcome::Continue;
    log_info(kTarget, "Handed the launch to the running instance");
    return ExtensionOutcome::EndProcess;
  };
  extensions.deep_link = [&]() -> std::expected<ExtensionOutcome, AppError> {
    deep_links.set_schemes(deep_link_schemes_for(build_inputs.identifier));
    // Only stored, not delivered: there is no shell or listener yet. The extension commands get
    // these links in step 4.
    deep_links.set_current(deep_links.links_in(options.args));
    return ExtensionOutcome::Continue;
  };
  extensions.updater = [&]() -> std::expected<ExtensionOutcome, AppError> {
    UpdaterOptions updater_options;
    updater_options.endpoint = build_inputs.updater_endpoint;
    updater_options.public_key = build_inputs.updater_pubkey;
    updater_options.current_version = build_inputs.version;
    updater_options.executable = installed_executable_path();
    app.updater = std::make_shared<Updater>(app.container->http_client, std::move(updater_options));
    // The base address is passed as a function, because initialize_api_config runs only later, as
    // a task; a value read now would not follow it.
    app.version_gate = std::make_shared<VersionGate>(
        VersionGateOptions{.api_base_url = [] { return get_api_base_url(); }, .running_version = build_inputs.version});
    return ExtensionOutcome::Continue;
  };
  auto registered = register_extensions(extensions);
  if (!registered) return std::unexpected(registered.error());
  if (*registered == ExtensionOutcome::EndProcess) return 0;

  // 3. The build-time context, on its own large-stack thread.
  context.emplace(create_context_or_exit(options.create_context ? options.create_context : ContextFactory([] { return create_build_context(); })));

  // 4. Build: the commands and the shell.
  if (context->assets && context->assets->fallback) {
    log_warn(kTarget, "The web interface was not built into this program; the windows show a notice page");
  }

  dispatcher.emplace(app);
  for (auto* registration : {&register_all_commands, &register_window_label_command}) {
    if (auto r = registration(*dispatcher); !r) return std::unexpected(AppError::internal(r.error()));
  }
  extension_commands.emplace(app, *context);
  // These links were stored before the commands existed, so they are copied over once here; the
  // observer passes on later changes.
  extension_commands->set_current_deep_links(deep_links.current());
  deep_links.on_current_changed(
      [&ec = *extension_commands](const std::vector<std::string>& urls) { ec.set_current_deep_links(urls); });
  router.emplace(*dispatcher, *extension_commands, *context->permissions, options.log_page_calls);

  // The router has to exist by now, since the shell's page-call callback refers to it.
  auto shell = platform.build_shell(app, *context, [&r = *router](const std::string& command, nlohmann::json args,
                                                                   const std::string& window, bool local_page,
                                                                   Resolver resolve) {
    r.handle(command, std::move(args), window, local_page, std::move(resolve));
  });
  if (!shell) return std::unexpected(shell.error());
  app.shell = *shell;

  // Tasks may still wait for the main thread while they end: keep serving it until they are done.
  auto finish = [&] {
    {
      // Cleared before the draining, during which the main thread still runs posted work: a launch
      // arriving then finds a null pointer and is dropped.
      std::lock_guard lock(launch_target->mutex);
      launch_target->app = nullptr;
      launch_target->deep_links = nullptr;
    }
    std::atomic<bool> drained{false};
    // A task may be waiting for the main thread while shutdown waits for that task, so calling
    // shutdown here would block both. The helper thread sets drained before it wakes the main
    // thread, which then finds it true and stops serving.
    std::thread stopper([&] {
      executor.shutdown();
      drained = true;
      platform.wake_main();
    });
    platform.serve_main_until(drained);
    stopper.join();
    flush_logs();
  };

  // Later launches are handled on the main thread, once the loop runs (after the setup hook).
  launch_target->app = &app;
  launch_target->deep_links = &deep_links;
  // Holds launch_target and its own copy of the shell handle instead of references to this
  // function's locals.
  platform.serve_later_launches([launch_target, shell = *shell](std::vector<std::string> args) {
    shell->post_to_main([launch_target, args = std::move(args)] {
      std::lock_guard lock(launch_target->mutex);
      if (launch_target->app) handle_forwarded_launch(*launch_target->app, *launch_target->deep_links, args);
    });
  });

  if (auto set_up = setup_handler(app, SetupHookParts{.steps = &steps, .deep_links = &deep_links}); !set_up) {
    // Needed although the loop never ran: the setup may already have spawned tasks that wait for
    // the main thread.
    finish();
    return std::unexpected(set_up.error());
  }
  const int code = platform.run_loop();
  finish();
  return code;
}

}  // namespace pexalo
