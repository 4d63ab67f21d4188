#pragma once
// What the start-up sequence needs of Linux: the XDG folders, the platform services (PulseAudio,
// the browser opener, the logind inhibitor, the XDG autostart entry, the microphone-use detector,
// context capture over EWMH and AT-SPI, screenshots through the selection tool and the X server),
// the single-instance socket, and the GTK shell with its event loop.

#include <atomic>
#include <memory>
#include <optional>

#include "app/build_context.hpp"
#include "platform/linux/atspi_accessibility.hpp"
#include "platform/linux/ewmh_applications.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/logind_inhibitor.hpp"
#include "platform/linux/pulse_audio_backend.hpp"
#include "platform/linux/pulse_permissions.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/linux/x11_screen_images.hpp"
#include "platform/linux/xdg_open.hpp"
#include "services/context/desktop_context_capture.hpp"
#include "services/screenshots/screenshot_service.hpp"
#include "startup/startup.hpp"

namespace pexalo::linux_platform {

class LinuxStartupPlatform final : public StartupPlatform {
 public:
  // `argc`/`argv`: the process's own, handed to GTK (which may consume its options).
  LinuxStartupPlatform(int* argc, char*** argv);
  // The serving thread ends before the shell it posts to.
  ~LinuxStartupPlatform() override;

  std::filesystem::path data_dir(std::string_view identifier) override;
  std::filesystem::path log_dir(std::string_view identifier) override;
  ScopeDirectories file_scope(std::string_view identifier) override;
  void provide_services(App& app) override;
  std::expected<bool, AppError> claim_single_instance(std::string_view identifier,
                                                      const std::vector<std::string>& args) override;
  void serve_later_launches(std::function<void(std::vector<std::string>)> handler) override;
  std::expected<Shell*, AppError> build_shell(App& app, const BuildContext& context, PageCallHandler calls) override;
  int run_loop() override;
  void serve_main_until(const std::atomic<bool>& done) override;
  void wake_main() override;

 private:
  int* argc_;
  char*** argv_;
  bool started_hidden_;
  PulseAudioBackend audio_backend_;
  PulsePermissionProvider permissions_;
  XdgUrlOpener url_opener_;
  LogindInhibitor power_;
  std::optional<XdgAutostart> autostart_;
  EwmhApplicationSource applications_;
  AtspiAccessibility accessibility_;
  DesktopContextCapture context_capture_{applications_, accessibility_};
  X11ScreenImages screen_images_;
  std::optional<DesktopScreenshotService> screenshots_;
  std::optional<BuildContext> shell_context_;  // outlives the shell that reads it
  std::unique_ptr<GtkShell> shell_;
  std::unique_ptr<SingleInstance> single_instance_;
};

}  // namespace pexalo::linux_platform
