// pexalo-startup-probe: the product's start-up sequence (run_process_entry and run_application)
// on the fake shell, so that tests can watch a whole process start, fail and exit. A test target;
// never installed.
//
// Options (also handed to the application as its arguments):
//   --fail-context=TEXT   the build-time context factory fails with TEXT
//   --fail-step=NAME      the named start-up step fails (see RecordingSetupSteps)
//   --another-instance    another instance runs: the launch is handed over to it
// Folders come from PROBE_DIR: data in $PROBE_DIR/data, logs in $PROBE_DIR/logs. Once set up, the
// probe writes "marker-after-start: present" or "marker-after-start: absent" (whether
// PEXALO_UPDATE_RESTART is still in its environment) and the steps it ran to standard output,
// then its loop ends with 0. A wait the entry asks for before the start is written as
// "restart-wait: <ms>" and then waited for real.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "app/app.hpp"
#include "base/clock.hpp"
#include "platform/fake/fake_shell.hpp"
#include "startup/startup.hpp"
#include "unit/startup/startup_fake_steps.hpp"

namespace {

using namespace pexalo;

class ProbePlatform final : public StartupPlatform {
 public:
  explicit ProbePlatform(std::filesystem::path dir, bool another_instance)
      : dir_(std::move(dir)), another_instance_(another_instance) {}

  std::filesystem::path data_dir(std::string_view) override { return dir_ / "data"; }
  std::filesystem::path log_dir(std::string_view) override { return dir_ / "logs"; }
  void provide_services(App& app) override {
    // Timed waits of start-up tasks pass at once, so the process ends without delay.
    clock_.set_auto_advance(true);
    app.clock = &clock_;
  }
  std::expected<bool, AppError> claim_single_instance(std::string_view, const std::vector<std::string>&) override {
    return !another_instance_;
  }
  void serve_later_launches(std::function<void(std::vector<std::string>)>) override {}
  std::expected<Shell*, AppError> build_shell(App&, const BuildContext&, PageCallHandler) override {
    for (const char* label : {"main", "overlay", "notification", "ask-pexalo-panel"}) shell_.add_window(label);
    return &shell_;
  }
  int run_loop() override {
    std::printf("marker-after-start: %s\n", std::getenv("PEXALO_UPDATE_RESTART") ? "present" : "absent");
    std::fflush(stdout);
    return 0;
  }
  void serve_main_until(const std::atomic<bool>& done) override {
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void wake_main() override {}

 private:
  std::filesystem::path dir_;
  bool another_instance_ = false;
  ManualClock clock_;
  FakeShell shell_;
};

}  // namespace

int main(int argc, char** argv) {
  StartupOptions options;
  options.args.assign(argv + 1, argv + argc);
  RecordingSetupSteps steps;
  bool another_instance = false;
  for (const std::string& arg : options.args) {
    if (arg.starts_with("--fail-context=")) {
      const std::string text = arg.substr(std::string_view("--fail-context=").size());
      options.create_context = [text]() -> std::expected<BuildContext, std::string> { return std::unexpected(text); };
    } else if (arg.starts_with("--fail-step=")) {
      steps.failing = arg.substr(std::string_view("--fail-step=").size());
    } else if (arg == "--another-instance") {
      another_instance = true;
    }
  }
  const char* dir = std::getenv("PROBE_DIR");
  if (!dir) {
    std::fputs("pexalo-startup-probe: PROBE_DIR is not set\n", stderr);
    return 2;
  }
  ProbePlatform platform(dir, another_instance);
  const int code = run_process_entry([&] { return run_application(platform, steps, options); }, stderr,
                                     [](std::chrono::milliseconds wait) {
                                       std::printf("restart-wait: %lld\n", static_cast<long long>(wait.count()));
                                       std::fflush(stdout);
                                       std::this_thread::sleep_for(wait);
                                     });
  std::string ran;
  for (const auto& step : steps.calls) ran += " " + step;
  std::printf("steps:%s\n", ran.c_str());
  return code;
}
