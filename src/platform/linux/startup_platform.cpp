/*
 * Connects the application's start to the Linux services, GTK and the single-instance socket. The
 * platform object owns the services, the shell and the window settings and hands out plain
 * pointers to them, so it must outlive their use. build_shell() must succeed before run_loop(),
 * and claim_single_instance() must return true before serve_later_launches() has an effect.
 * serve_main_until() keeps the main context turning until its flag is set and wake_main() is
 * called.
 */
#include "platform/linux/startup_platform.hpp"

#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <variant>

#include "app/app.hpp"
#include "base/log.hpp"
#include "build_config.hpp"
#include "desktop/overlay.hpp"
#include "desktop/window_manager.hpp"
#include "platform/linux/pulse_mic_detector.hpp"
#include "platform/linux/xdg_paths.hpp"

namespace pexalo::linux_platform {

// The hidden flag is read from a copy of the arguments now, before gtk_init_check() can remove the
// options it handles from argc and argv.
LinuxStartupPlatform::LinuxStartupPlatform(int* argc, char*** argv)
    : argc_(argc), argv_(argv), started_hidden_(started_hidden(std::vector<std::string>(*argv, *argv + *argc))) {}

// Stops the serving thread while the other members still exist.
LinuxStartupPlatform::~LinuxStartupPlatform() { single_instance_.reset(); }

std::filesystem::path LinuxStartupPlatform::data_dir(std::string_view identifier) {
  return linux_platform::data_dir(identifier);
}

std::filesystem::path LinuxStartupPlatform::log_dir(std::string_view identifier) {
  return linux_platform::log_dir(identifier);
}

ScopeDirectories LinuxStartupPlatform::file_scope(std::string_view identifier) {
  ScopeDirectories dirs;
  dirs.app_config = linux_platform::config_dir(identifier);
  dirs.app_cache = linux_platform::cache_dir(identifier);
  dirs.download = linux_platform::download_dir();
  return dirs;
}

void LinuxStartupPlatform::provide_services(App& app) {
  autostart_.emplace(XdgAutostart::for_current_process(build::kIdentifier));
  app.audio_backend = &audio_backend_;
  app.permissions = &permissions_;
  app.url_opener = &url_opener_;
  app.power = &power_;
  app.autostart = &*autostart_;
  app.mic_detector_factory = platform_mic_detector_factory();
  app.context_capture = &context_capture_;
  // The data folder and the executor are read at this point, so the app must have them set
  // beforehand. Without an executor, the stopping option keeps its default.
  DesktopScreenshotService::Options screenshot_options;
  screenshot_options.data_dir = app.data_dir;
  screenshot_options.screen = &screen_images_;
  if (app.executor) screenshot_options.stopping = app.executor->stopping();
  screenshots_.emplace(std::move(screenshot_options));
  app.screenshots = &*screenshots_;
}

std::expected<bool, AppError> LinuxStartupPlatform::claim_single_instance(std::string_view identifier,
                                                                         const std::vector<std::string>& args) {
  auto dir = private_runtime_dir(runtime_dir(), identifier);
  if (!dir) return std::unexpected(AppError::plugin(dir.error()));
  LaunchRequest launch{args, {}};
  // glibc allocates the buffer for a null argument, hence the free. If the folder cannot be read,
  // cwd stays empty and the launch goes ahead.
  if (char* cwd = ::getcwd(nullptr, 0)) {
    launch.cwd = cwd;
    std::free(cwd);
  }
  auto claimed = SingleInstance::acquire(*dir, identifier, launch);
  if (!claimed) return std::unexpected(AppError::plugin(claimed.error()));
  if (std::holds_alternative<LaunchForwarded>(*claimed)) return false;
  single_instance_ = std::move(std::get<std::unique_ptr<SingleInstance>>(*claimed));
  return true;
}

void LinuxStartupPlatform::serve_later_launches(std::function<void(std::vector<std::string>)> handler) {
  if (!single_instance_) return;
  // Only the arguments are passed on; the working directory is dropped. The handler runs on the
  // serving thread, not the main one.
  single_instance_->serve([handler = std::move(handler)](LaunchRequest launch) { handler(std::move(launch.args)); });
}

std::expected<Shell*, AppError> LinuxStartupPlatform::build_shell(App& app, const BuildContext& context,
                                                                 PageCallHandler calls) {
  // The windows' class (WM_CLASS, and the application id on Wayland) is the application
  // identifier: the installed desktop entry of that name (its StartupWMClass) then owns them.
  // (GTK's initialisation sets the class from the program name, so the class is set after it.)
  g_set_prgname(context.package.identifier.c_str());
  if (!gtk_init_check(argc_, argv_)) return std::unexpected(AppError::shell("cannot open the display"));
  gdk_set_program_class(context.package.identifier.c_str());
  // Started hidden (at login), the main window is created hidden: created shown, it would be on
  // screen until the setup hook hides it again.
  shell_context_.emplace(context);
  if (started_hidden_) {
    for (WindowConfig& window : shell_context_->windows) {
      if (window.label == kMainLabel) window.visible = false;
    }
  }
  // The options point into this object, at its own copy of the context and at the URL opener, so
  // both must stay in place while the shell uses them.
  GtkShellOptions options;
  options.context = &*shell_context_;
  options.web_data_dir = app.data_dir / "webview";
  options.web_cache_dir = std::filesystem::path(g_get_user_cache_dir()) / context.package.identifier / "webview";
  options.runtime_dir = runtime_dir();
  options.open_external = [&opener = url_opener_](const std::string& url) {
    if (auto r = opener.open(url); !r) log_error("pexalo::startup", "Failed to open a link in the browser: {}", r.error());
  };
  shell_ = std::make_unique<GtkShell>(std::move(options));
  // Installed before the windows are created, so their pages do not start without a handler.
  shell_->set_ipc_handler(std::move(calls));
  if (auto r = shell_->create_windows(); !r) return std::unexpected(AppError::shell(r.error()));
  return shell_.get();
}

int LinuxStartupPlatform::run_loop() { return shell_->run(); }

// Each iteration may block until an event arrives, so setting done is not enough: wake_main() must
// follow it.
void LinuxStartupPlatform::serve_main_until(const std::atomic<bool>& done) {
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

// GLib remembers a wake-up sent while nothing is blocked, so one that falls between the test of
// done and the next iteration is not lost.
void LinuxStartupPlatform::wake_main() { g_main_context_wakeup(nullptr); }

}  // namespace pexalo::linux_platform
