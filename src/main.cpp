// The process entry: builds the build-time context, assembles the application on the GTK shell and
// runs the main loop.

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/build_context.hpp"
#include "app/restart.hpp"
#include "app/updater.hpp"
#include "base/executor.hpp"
#include "base/file_util.hpp"
#include "base/log.hpp"
#include "commands/plugin_commands.hpp"
#include "commands/register_all.hpp"
#include "commands/window_label.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/desktop_hooks.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/pulse_audio_backend.hpp"
#include "platform/linux/pulse_mic_detector.hpp"
#include "platform/linux/pulse_permissions.hpp"
#include "platform/linux/xdg_open.hpp"
#include "platform/linux/xdg_paths.hpp"
#include "services/auth_service.hpp"

namespace {

using namespace pexalo;

constexpr int kContextFailedExitCode = 101;
constexpr size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<std::expected<BuildContext, std::string>> result;
};

// Creates the build-time context on a thread with an 8 MiB stack and waits for it. Ends the
// process with exit code 101 when the thread cannot be created or the context cannot be built.
BuildContext create_context_or_exit() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<ContextJob*>(data);
        try {
          j->result = create_build_context();
        } catch (const std::exception& e) {
          j->result = std::unexpected(std::string(e.what()));
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(kContextFailedExitCode);
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fprintf(stderr, "The generated build-time context failed during creation: %s\n",
                 job.result ? job.result->error().c_str() : "no result");
    std::exit(kContextFailedExitCode);
  }
  return std::move(**job.result);
}

bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v && std::string_view(v) == "1";
}

// Arguments that are addresses of one of the application's deep-link schemes.
std::vector<std::string> deep_links_in(int argc, char** argv, const BuildContext& context) {
  std::vector<std::string> urls;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    for (const std::string& scheme : context.deep_link_schemes) {
      if (arg.size() > scheme.size() + 1 && arg.starts_with(scheme) && arg[scheme.size()] == ':') {
        urls.emplace_back(arg);
        break;
      }
    }
  }
  return urls;
}

// Assembles the application on the GTK shell and runs it until the shell exits. The start-up
// sequence grows here: services, command groups and handlers are added before the loop runs.
int run_application(int argc, char** argv, const BuildContext& context) {
  if (!gtk_init_check(&argc, &argv)) {
    log_error("Pexalo", "Application failed to start: {}", "cannot open the display");
    return 1;
  }

  const std::string identifier = context.package.identifier;
  App app;
  app.data_dir = linux_platform::data_dir(identifier);
  app.log_dir = linux_platform::log_dir(identifier);
  if (auto r = ensure_private_dir(app.data_dir); !r) log_error("Pexalo", "Cannot create {}: {}", app.data_dir.string(), r.error());
  if (auto r = ensure_private_dir(app.log_dir); !r) log_error("Pexalo", "Cannot create {}: {}", app.log_dir.string(), r.error());
  std::string log_error_text;
  install_product_log_sink(LogFileConfig{app.log_dir}, &log_error_text);
  if (!log_error_text.empty()) log_warn("Pexalo", "Log file unavailable: {}", log_error_text);
  if (context.assets && context.assets->fallback) {
    log_warn("Pexalo", "The web interface was not built into this program; the windows show a notice page");
  }

  // Declared before the executor, so that they outlive every task it still runs at shutdown.
  PulseAudioBackend audio_backend;
  PulsePermissionProvider permissions;
  linux_platform::XdgUrlOpener url_opener;
  TaskExecutor executor;
  NullDesktopHooks hooks;
  app.executor = &executor;
  app.hooks = &hooks;
  app.container = std::make_shared<Container>();
  app.mic_detector_factory = linux_platform::platform_mic_detector_factory();
  app.audio_backend = &audio_backend;
  app.permissions = &permissions;
  app.url_opener = &url_opener;
  app.container->auth_service = AuthService::create(app);

  linux_platform::GtkShellOptions shell_options;
  shell_options.context = &context;
  shell_options.web_data_dir = app.data_dir / "webview";
  shell_options.web_cache_dir = std::filesystem::path(g_get_user_cache_dir()) / identifier / "webview";
  shell_options.runtime_dir = linux_platform::runtime_dir();
  shell_options.open_external = [&url_opener](const std::string& url) {
    if (auto r = url_opener.open(url); !r) log_error("Pexalo", "Failed to open a link in the browser: {}", r.error());
  };
  linux_platform::GtkShell shell(std::move(shell_options));
  app.shell = &shell;

  UpdaterOptions updater_options;
  updater_options.endpoint = context.updater.endpoints.empty() ? std::string() : context.updater.endpoints.front();
  updater_options.public_key = context.updater.pubkey;
  updater_options.current_version = context.package.version;
  updater_options.executable = installed_executable_path();
  app.updater = std::make_shared<Updater>(app.container->http_client, std::move(updater_options));

  Dispatcher dispatcher(app);
  for (auto* registration : {&register_all_commands, &register_window_label_command}) {
    if (auto r = registration(dispatcher); !r) {
      log_error("Pexalo", "Application failed to start: {}", r.error());
      return 1;
    }
  }
  ExtensionCommands extensions(app, context);
  extensions.set_current_deep_links(deep_links_in(argc, argv, context));
  IpcRouter router(dispatcher, extensions, *context.permissions, env_flag("PEXALO_LOG_IPC"));
  shell.set_ipc_handler([&router](const std::string& command, nlohmann::json args, const std::string& window,
                                  bool local_page, Resolver resolve) {
    router.handle(command, std::move(args), window, local_page, std::move(resolve));
  });

  if (auto r = shell.create_windows(); !r) {
    log_error("Pexalo", "Application failed to start: {}", r.error());
    return 1;
  }
  const int code = shell.run();

  // Tasks still running may wait for the main thread: keep serving it until they are done.
  std::atomic<bool> drained{false};
  std::thread stopper([&] {
    executor.shutdown();
    drained = true;
    g_main_context_wakeup(nullptr);
  });
  while (!drained) g_main_context_iteration(nullptr, TRUE);
  stopper.join();
  flush_logs();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::fputs("Starting application...\n", stderr);
  const pexalo::BuildContext context = create_context_or_exit();
  return run_application(argc, argv, context);
}
