// Fuzz target: a page's command call through the dispatcher. The input is the command name, a
// newline, then the JSON body of its arguments, read as the IPC bridge reads it. Every call must
// be answered exactly once, a rejection must be one short text, and nothing may crash.
//
// Commands that leave the process (a restart), reach the network (sign-in checks, the version
// check, error reporting, the API address) are not run: their decoding is the same Args code that
// every other command uses, and their parsers have targets of their own.

#include <nlohmann/json.hpp>
#include <set>

#include "app/api_config.hpp"
#include "app/app.hpp"
#include "base/json_util.hpp"
#include "commands/register_all.hpp"
#include "commands/window_label.hpp"
#include "fuzz_check.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/fake/fake_audio.hpp"
#include "platform/fake/fake_autostart.hpp"
#include "platform/fake/fake_desktop_hooks.hpp"
#include "platform/fake/fake_permissions.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/fake/fake_url_opener.hpp"
#include "services/signin/auth_service.hpp"

namespace {

using namespace pexalo;

const std::set<std::string, std::less<>> kNotRun = {
    "restart_after_update", "init_sentry_with_dsn", "set_api_url",      "check_auth_status",
    "request_desktop_auth", "check_min_version",    "handle_login_completion",
};

struct Host {
  Host() {
    for (const char* label : {"main", "overlay", "notification", "ask-pexalo-panel"}) shell.add_window(label);
    audio.add_standard_devices();
    app.shell = &shell;
    app.container = std::make_shared<Container>();
    app.hooks = &hooks;
    app.autostart = &autostart;
    app.url_opener = &url_opener;
    app.audio_backend = &audio;
    app.permissions = &permissions;
    app.data_dir = fuzz::scratch_dir() / "data";
    app.container->auth_service = AuthService::create(app);
    set_api_base_url("http://127.0.0.1:9");
    if (!register_all_commands(dispatcher) || !register_window_label_command(dispatcher)) std::abort();
  }
  FakeShell shell;
  FakeDesktopHooks hooks;
  FakeAutostart autostart;
  FakeUrlOpener url_opener;
  FakeAudioBackend audio;
  FakePermissionProvider permissions{&audio};
  App app;
  Dispatcher dispatcher{app};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Host host;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string name(input.substr(0, newline));
  const std::string_view body = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
  if (kNotRun.contains(name)) return 0;

  nlohmann::json args = nlohmann::json::object();
  if (!body.empty()) {
    auto parsed = parse_json(body);
    if (!parsed) return 0;
    args = std::move(*parsed);
  }
  int answers = 0;
  host.dispatcher.invoke(name, std::move(args), "main", [&](const CommandResult& result) {
    ++answers;
    if (result) {
      (void)result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else {
      FUZZ_CHECK(!result.error().empty());
      FUZZ_CHECK(result.error().size() <= 2048);
    }
  });
  FUZZ_CHECK(answers == 1);
  return 0;
}
