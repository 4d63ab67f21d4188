// pexalo-test-host: the core on the fake platform behind a loopback HTTP bridge, so that a browser
// can run the real pages against the real core. A test target; never installed.
//
// Start-up: options, the build-time context (embedded pages, security policy, permission tables),
// the fakes and the application handle, every command group, the locale and the API addresses as the
// product sets them at start (then the --api-base/--web-base overrides), the bridge, the recovery of
// recordings an earlier run left on disk (when signed in); then exactly one line on stdout:
//   test-host listening on http://127.0.0.1:PORT secret=SECRET
// SIGTERM, SIGHUP and SIGINT end the host with exit code 0 (a recording's audio that is not at the
// service yet is written to the chunk store first); an exit requested through the shell ends it
// with that code. Bad options exit with 2, a failed start with 1.
//
// Audio: by default the fake audio backend (standard devices, delivered in real time) with the
// scriptable permission fake; with --audio=pulse the PulseAudio backend and its permission provider
// on the server that PULSE_SERVER names (the start fails when it does not answer). Microphone-use
// detection is the scriptable fake either way.

#include <pthread.h>
#include <signal.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/api_config.hpp"
#include "app/app.hpp"
#include "app/build_context.hpp"
#include "app/locale.hpp"
#include "base/executor.hpp"
#include "base/file_util.hpp"
#include "base/log.hpp"
#include "commands/plugin_commands.hpp"
#include "commands/register_all.hpp"
#include "commands/window_label.hpp"
#include "event_hub.hpp"
#include "facilities.hpp"
#include "host_parts.hpp"
#include "http_bridge.hpp"
#include "ipc/dispatcher.hpp"
#include "options.hpp"
#include "pages.hpp"
#include "platform/fake/fake_audio.hpp"
#include "platform/fake/fake_desktop_hooks.hpp"
#include "platform/fake/fake_mic_detector.hpp"
#include "platform/fake/fake_accessibility.hpp"
#include "platform/fake/fake_applications.hpp"
#include "platform/fake/fake_permissions.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/fake/fake_url_opener.hpp"
#include "platform/linux/pulse_audio_backend.hpp"
#include "platform/linux/pulse_permissions.hpp"
#include "services/context/desktop_context_capture.hpp"
#include "services/recording/recording_service.hpp"
#include "services/signin/auth_service.hpp"
#include "startup/assembly.hpp"

namespace {

using namespace pexalo;

constexpr const char* kTarget = "pexalo::test_host";
constexpr const char* kWindows[] = {"main", "overlay", "notification", "ask-pexalo-panel"};

std::string make_secret() {
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// A fresh private folder for a run without --data-dir; removed when the host ends.
class OwnedTempDir {
 public:
  std::expected<std::filesystem::path, std::string> create() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pexalo-test-host-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return std::unexpected("cannot create a temporary data folder");
    path_ = tmpl;
    return path_;
  }
  ~OwnedTempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::filesystem::path path_;
};

int run(const HostOptions& options, sigset_t& stop_signals) {
  auto built = create_build_context();
  if (!built) {
    std::fprintf(stderr, "test-host: the build-time context failed: %s\n", built.error().c_str());
    return 1;
  }
  const BuildContext& context = *built;

  OwnedTempDir temp;
  std::filesystem::path data_dir;
  if (options.data_dir) {
    data_dir = *options.data_dir;
  } else {
    auto made = temp.create();
    if (!made) {
      std::fprintf(stderr, "test-host: %s\n", made.error().c_str());
      return 1;
    }
    data_dir = *made;
  }
  if (auto ok = ensure_private_dir(data_dir); !ok) {
    std::fprintf(stderr, "test-host: data folder %s: %s\n", data_dir.c_str(), ok.error().c_str());
    return 1;
  }
  std::string log_error_text;
  auto sink = install_product_log_sink(LogFileConfig{.directory = data_dir / "logs"}, &log_error_text);
  if (!log_error_text.empty()) log_warn(kTarget, "log file not available: {}", log_error_text);
  if (context.assets->fallback) {
    log_warn(kTarget, "the web interface was not built into this program; every page is a notice page");
  }

  // The audio layer, declared before the executor so that it outlives every task still running
  // when the executor shuts down.
  std::unique_ptr<AudioBackend> audio_backend;
  std::unique_ptr<PermissionProvider> permission_provider;
  FakePermissionProvider* fake_permissions = nullptr;
  if (options.audio == "pulse") {
    if (auto answers = pulse_server_answers(std::nullopt, std::chrono::seconds(3)); !answers) {
      log_error(kTarget, "--audio=pulse: the audio server does not answer: {}", answers.error());
      return 1;
    }
    audio_backend = std::make_unique<PulseAudioBackend>();
    permission_provider = std::make_unique<PulsePermissionProvider>();
  } else {
    auto fake_audio = std::make_unique<FakeAudioBackend>();
    fake_audio->add_standard_devices();
    fake_audio->set_paced(&real_clock());
    auto permissions = std::make_unique<FakePermissionProvider>(fake_audio.get());
    fake_permissions = permissions.get();
    audio_backend = std::move(fake_audio);
    permission_provider = std::move(permissions);
  }
  auto mic_detector = std::make_shared<FakeMicDetectorControl>();

  FakeShell shell;
  for (const char* label : kWindows) shell.add_window(label);
  TaskExecutor executor;
  FakeDesktopHooks hooks;

  App app;
  app.shell = &shell;
  app.container = std::make_shared<Container>();
  app.executor = &executor;
  app.hooks = &hooks;
  app.data_dir = data_dir;
  app.log_dir = data_dir / "logs";
  app.file_scope.app_data = data_dir;
  app.file_scope.app_local_data = data_dir;
  app.file_scope.app_log = app.log_dir;
  // Opened addresses are recorded, never opened (the "url-opener" facility reads them).
  FakeUrlOpener url_opener;
  app.url_opener = &url_opener;
  app.audio_backend = audio_backend.get();
  app.permissions = permission_provider.get();
  app.mic_detector_factory = mic_detector->factory();
  // Context capture on a scripted desktop: no applications and accessibility off until a test
  // sets them.
  FakeApplicationSource applications;
  FakeAccessibilitySource accessibility;
  DesktopContextCapture context_capture(applications, accessibility);
  app.context_capture = &context_capture;
  app.container->auth_service = AuthService::create(app);
  // The recording side as the product assembles it (recording service with its transcription
  // client, the meeting monitor's link, the start from a notification), on the audio layer chosen
  // above; uploads go to the API address in force at each call (--api-base included).
  assemble_recording(app);

  Dispatcher dispatcher(app);
  for (auto* registration : {&register_all_commands, &register_window_label_command}) {
    if (auto registered = registration(dispatcher); !registered) {
      log_error(kTarget, "command registration failed: {}", registered.error());
      return 1;
    }
  }
  ExtensionCommands extensions(app, context);
  IpcRouter router(dispatcher, extensions, *context.permissions);

  // The product's start-up steps that the pages depend on: the locale, then the API addresses.
  init_locale();
  if (auto stored = get_user_locale(app); stored && *stored) set_locale(**stored);
  initialize_api_config(app);
  if (options.api_base) set_api_base_url(*options.api_base);
  if (options.web_base) set_web_app_url(*options.web_base);

  std::vector<std::string> extra_connect_src;
  for (const auto& base : {options.api_base, options.web_base}) {
    if (base) extra_connect_src.push_back(*origin_of(*base));
  }
  HostPages pages(*context.assets, with_connect_sources(context.security.csp, extra_connect_src));

  CommandStandIns stand_ins;
  DeepLinkFake deep_link(shell, extensions);
  IpcLog ipc_log;
  EventHub events;
  FakeFacilities facilities;
  if (auto registered = register_fake_facilities(
          facilities, HostFakes{.app = &app,
                                .shell = &shell,
                                .stand_ins = &stand_ins,
                                .deep_link = &deep_link,
                                .events = &events,
                                .ipc_log = &ipc_log,
                                .url_opener = &url_opener,
                                .permissions = fake_permissions,
                                .mic_detector = mic_detector.get()});
      !registered) {
    log_error(kTarget, "fake facility registration failed: {}", registered.error());
    return 1;
  }
  // "shell-info": what the shell object of a page carries beyond its window and transport (the error-report
  // address given with --error-report-dsn, else null). The browser harness puts it into every page.
  if (auto added = facilities.add("shell-info",
                                  [dsn = options.error_report_dsn](const nlohmann::json&) -> FacilityResult {
                                    return nlohmann::json{{"errorReportDsn", dsn ? nlohmann::json(*dsn) : nullptr}};
                                  });
      !added) {
    log_error(kTarget, "fake facility registration failed: {}", added.error());
    return 1;
  }

  const std::string secret = make_secret();
  HttpBridge bridge(BridgeParts{shell, router, stand_ins, ipc_log, events, facilities, pages}, secret);
  auto port = bridge.start(options.port);
  if (!port) {
    log_error(kTarget, "{}", port.error());
    return 1;
  }
  // The product's last setup step: what an earlier run left under failed_chunks/ is uploaded for
  // the signed-in user, as a task (the folders are listed now, before the ready line).
  start_session_recovery_if_signed_in(app);
  flush_logs();
  std::string ready = fmt::format("test-host listening on http://127.0.0.1:{} secret={}\n", *port, secret);
  std::fwrite(ready.data(), 1, ready.size(), stdout);
  std::fflush(stdout);

  int exit_code = 0;
  for (;;) {
    timespec tick{0, 100'000'000};
    int sig = sigtimedwait(&stop_signals, nullptr, &tick);
    if (sig > 0) {
      log_info(kTarget, "test host stopping on signal {}", sig);
      break;
    }
    if (auto code = shell.exit_code()) {
      exit_code = *code;
      log_info(kTarget, "test host stopping: the shell exited with {}", exit_code);
      break;
    }
  }
  bridge.stop();
  // As the product does before it ends: a recording's audio not at the service yet goes to the
  // chunk store first; then every task ends (the recording's pipeline among them).
  if (auto recording = app.container->recording_service) recording->keep_unsent_audio();
  executor.shutdown();
  flush_logs();
  if (sink) remove_log_sink(sink);
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto options = pexalo::parse_host_options(args);
  if (!options) {
    std::fprintf(stderr, "test-host: %s\n%s", options.error().c_str(), pexalo::host_usage().c_str());
    return 2;
  }
  if (sodium_init() < 0) {
    std::fputs("test-host: libsodium failed to initialise\n", stderr);
    return 1;
  }
  // Every thread inherits the blocked stop signals; the main thread takes them with sigtimedwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return run(*options, stop_signals);
}
