// The process entry: the Linux platform (GTK shell, PulseAudio, XDG folders, the single-instance
// socket) handed to the start-up sequence of app/startup.

#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "app/startup.hpp"
#include "base/log.hpp"
#include "build_config.hpp"
#include "desktop/desktop_integration.hpp"
#include "desktop/overlay.hpp"
#include "desktop/window_manager.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/logind_events.hpp"
#include "platform/linux/logind_inhibitor.hpp"
#include "platform/linux/pulse_audio_backend.hpp"
#include "platform/linux/pulse_mic_detector.hpp"
#include "platform/linux/pulse_permissions.hpp"
#include "platform/linux/signals.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/linux/xdg_open.hpp"
#include "platform/linux/xdg_paths.hpp"
#include "services/notification_events.hpp"
#include "services/notification_recording_start.hpp"
#include "services/recording/assembly.hpp"
#include "services/recording/recording_service.hpp"

namespace {

using namespace pexalo;

class LinuxStartupPlatform final : public StartupPlatform {
 public:
  LinuxStartupPlatform(int* argc, char*** argv)
      : argc_(argc), argv_(argv), started_hidden_(started_hidden(std::vector<std::string>(*argv, *argv + *argc))) {}

  std::filesystem::path data_dir(std::string_view identifier) override { return linux_platform::data_dir(identifier); }
  std::filesystem::path log_dir(std::string_view identifier) override { return linux_platform::log_dir(identifier); }

  void provide_services(App& app) override {
    autostart_.emplace(linux_platform::XdgAutostart::for_current_process(build::kIdentifier));
    app.audio_backend = &audio_backend_;
    app.permissions = &permissions_;
    app.url_opener = &url_opener_;
    app.power = &power_;
    app.autostart = &*autostart_;
    app.mic_detector_factory = linux_platform::platform_mic_detector_factory();
  }

  std::expected<bool, AppError> claim_single_instance(std::string_view identifier,
                                                      const std::vector<std::string>& args) override {
    auto dir = linux_platform::private_runtime_dir(linux_platform::runtime_dir(), identifier);
    if (!dir) return std::unexpected(AppError::plugin(dir.error()));
    linux_platform::LaunchRequest launch{args, {}};
    if (char* cwd = ::getcwd(nullptr, 0)) {
      launch.cwd = cwd;
      std::free(cwd);
    }
    auto claimed = linux_platform::SingleInstance::acquire(*dir, identifier, launch);
    if (!claimed) return std::unexpected(AppError::plugin(claimed.error()));
    if (std::holds_alternative<linux_platform::LaunchForwarded>(*claimed)) return false;
    single_instance_ = std::move(std::get<std::unique_ptr<linux_platform::SingleInstance>>(*claimed));
    return true;
  }

  void serve_later_launches(std::function<void(std::vector<std::string>)> handler) override {
    if (!single_instance_) return;
    single_instance_->serve([handler = std::move(handler)](linux_platform::LaunchRequest launch) {
      handler(std::move(launch.args));
    });
  }

  std::expected<Shell*, AppError> build_shell(App& app, const BuildContext& context, PageCallHandler calls) override {
    if (!gtk_init_check(argc_, argv_)) return std::unexpected(AppError::shell("cannot open the display"));
    // Started hidden (at login), the main window is created hidden: created shown, it would be on
    // screen until the setup hook hides it again.
    shell_context_.emplace(context);
    if (started_hidden_) {
      for (WindowConfig& window : shell_context_->windows) {
        if (window.label == kMainLabel) window.visible = false;
      }
    }
    linux_platform::GtkShellOptions options;
    options.context = &*shell_context_;
    options.web_data_dir = app.data_dir / "webview";
    options.web_cache_dir = std::filesystem::path(g_get_user_cache_dir()) / context.package.identifier / "webview";
    options.runtime_dir = linux_platform::runtime_dir();
    options.open_external = [&opener = url_opener_](const std::string& url) {
      if (auto r = opener.open(url); !r) log_error("pexalo::startup", "Failed to open a link in the browser: {}", r.error());
    };
    shell_ = std::make_unique<linux_platform::GtkShell>(std::move(options));
    shell_->set_ipc_handler(std::move(calls));
    if (auto r = shell_->create_windows(); !r) return std::unexpected(AppError::shell(r.error()));
    return shell_.get();
  }

  int run_loop() override { return shell_->run(); }

  void serve_main_until(const std::atomic<bool>& done) override {
    while (!done) g_main_context_iteration(nullptr, TRUE);
  }
  void wake_main() override { g_main_context_wakeup(nullptr); }

  // The serving thread ends before the shell it posts to.
  ~LinuxStartupPlatform() override { single_instance_.reset(); }

 private:
  int* argc_;
  char*** argv_;
  bool started_hidden_;
  PulseAudioBackend audio_backend_;
  PulsePermissionProvider permissions_;
  linux_platform::XdgUrlOpener url_opener_;
  LogindInhibitor power_;
  std::optional<linux_platform::XdgAutostart> autostart_;
  std::optional<BuildContext> shell_context_;  // outlives the shell that reads it
  std::unique_ptr<linux_platform::GtkShell> shell_;
  std::unique_ptr<linux_platform::SingleInstance> single_instance_;
};

// The desktop integration's and the services' start-up steps on this platform. Steps not listed
// here have nothing to do yet (NoSetupSteps). Lives longer than the application handle it is
// given, so that tasks still draining at the end reach live hooks.
class LinuxSetupSteps final : public NoSetupSteps {
 public:
  explicit LinuxSetupSteps(std::vector<std::string> launch_args) : launch_args_(std::move(launch_args)) {}

  std::expected<void, AppError> create_services(App& app) override {
    assemble_recording(app);
    desktop_.emplace(app, desktop_services(app));
    app.hooks = &*desktop_;
    return {};
  }
  std::expected<void, AppError> initialize_windows(App&) override {
    desktop_->install_handlers();
    desktop_->initialize_windows(launch_args_);
    return {};
  }
  std::expected<void, AppError> create_system_tray(App&) override { return desktop_->create_system_tray(); }
  void setup_tray_event_handler(App&) override { desktop_->setup_tray_event_handler(); }
  std::expected<void, AppError> setup_quit_handler(App&) override {
    if (auto r = desktop_->setup_quit_handler(); !r) return r;
    auto system_quit = [this](std::string_view reason) { desktop_->quit_handler().handle_system_quit(reason); };
    linux_platform::install_quit_signals(system_quit);
    logind_.emplace(system_quit, [this] { desktop_->quit_handler().handle_wake(); });
    logind_->start();
    return {};
  }
  void verify_autostart_on_startup(App&) override { desktop_->verify_autostart_on_startup(); }
  void setup_notification_event_listeners(App& app) override { pexalo::setup_notification_event_listeners(app); }
  void start_session_recovery(App& app) override { start_session_recovery_if_signed_in(app); }

 private:
  static DesktopServices desktop_services(App& app) {
    DesktopServices services;
    services.recording.stop_recording = [&app]() -> std::expected<void, std::string> {
      const auto service = app.container->recording_service;
      if (!service) return std::unexpected(std::string("the recording service is not available"));
      if (auto r = service->stop_recording(); !r) return std::unexpected(r.error().display());
      return {};
    };
    services.recording.start_recording = [&app]() -> std::expected<void, std::string> {
      if (auto r = handle_start_recording_action(app); !r) return std::unexpected(r.error().display());
      return {};
    };
    services.recording.post_recording_setup = [&app](std::string_view source) -> std::expected<void, std::string> {
      if (auto r = handle_post_recording_setup(app, source); !r) return std::unexpected(r.error().display());
      return {};
    };
    return services;
  }

  std::vector<std::string> launch_args_;
  std::optional<DesktopIntegration> desktop_;
  std::optional<linux_platform::LogindEvents> logind_;
};

bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v && std::string_view(v) == "1";
}

}  // namespace

int main(int argc, char** argv) {
  return pexalo::run_process_entry([&]() -> std::expected<int, pexalo::AppError> {
    StartupOptions options;
    options.args.assign(argv + 1, argv + argc);
    LinuxSetupSteps steps(std::vector<std::string>(argv, argv + argc));
    LinuxStartupPlatform platform(&argc, &argv);
    options.log_page_calls = env_flag("PEXALO_LOG_IPC");
    return run_application(platform, steps, options);
  });
}
