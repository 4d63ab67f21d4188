// Screenshots and the global shortcuts on a real desktop (Xvfb, openbox): a silent capture of a
// GTK program's window through the X server, and the two shortcuts pressed with xdotool on the
// real GTK shell (keybinder): Super+Shift+J brings up the ask panel, Super+Shift+K with a scripted
// selection tool delivers the screenshot to the panel's page.

#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <png.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "app/app.hpp"
#include "app/build_context.hpp"
#include "base/executor.hpp"
#include "base/log.hpp"
#include "commands/plugin_commands.hpp"
#include "desktop/global_shortcuts.hpp"
#include "desktop/shell/gtk_pump.hpp"
#include "desktop/shell/x_windows.hpp"
#include "desktop/startup/program_home.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/x11_screen_images.hpp"
#include "platform/linux/x11_windows.hpp"
#include "services/ask_panel/ask_panel_service.hpp"
#include "services/ask_panel/pending_screenshot.hpp"
#include "services/screenshots/screenshot_service.hpp"
#include "support/temp_dir.hpp"

namespace pexalo::linux_platform {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using xtest::pump_until;

constexpr std::string_view kPanel = "ask-pexalo-panel";
constexpr std::string_view kPanelPage = "pexalo://localhost/ask-pexalo-panel";
constexpr std::string_view kSeenCommand = "test_event_seen";
constexpr std::string_view kShortcutsTarget = "pexalo::desktop::global_shortcuts";

struct Decoded {
  uint32_t width = 0;
  uint32_t height = 0;
  std::set<uint32_t> colours;
};

Decoded decode_png(const fs::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Decoded out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint32_t> pixels(size_t(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return out;
  out.width = image.width;
  out.height = image.height;
  for (uint32_t p : pixels) {
    out.colours.insert(p);
    if (out.colours.size() > 16) break;
  }
  return out;
}

TEST(ScreenshotsDesktop, ASilentCaptureOfAProgramIsItsWindowAsShown) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs scripts/test-env";
  xtest::PrivateHome home;
  const fs::path output = home.path() / "fixture.log";
  const pid_t fixture = xtest::spawn_program({PEXALO_CONTEXT_FIXTURE}, home.env, output);
  ASSERT_GT(fixture, 0);
  ASSERT_TRUE(xtest::eventually([&] { return xtest::slurp(output).find("ready") != std::string::npos; }, 20s))
      << xtest::slurp(output);

  X11ScreenImages screen;
  TempDir data;
  DesktopScreenshotService service({.data_dir = data.path(), .screen = &screen});
  auto window = first_mapped_window_of_pid(uint32_t(fixture));
  ASSERT_TRUE(window && *window);
  const xtest::XWindow described = xtest::describe_window((unsigned long)**window, "WM_NAME");
  // The fixture paints a moment after it is mapped: wait for a capture that is not blank.
  Decoded shot;
  std::string path;
  ASSERT_TRUE(xtest::eventually([&] {
    auto captured = service.capture_silent(uint32_t(fixture));
    if (!captured || !*captured) return false;
    path = **captured;
    shot = decode_png(path);
    return shot.colours.size() > 2;
  }, 10s)) << "every capture was blank: " << path;
  EXPECT_EQ(shot.width, uint32_t(described.width));
  EXPECT_EQ(shot.height, uint32_t(described.height));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same program once it has no window: no capture, in particular not of the screen.
  xtest::stop_program(fixture);
  const size_t files = size_t(std::distance(fs::directory_iterator(data.path() / "screenshots"), {}));
  auto gone = service.capture_silent(uint32_t(fixture));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), fmt::format("No window of process {} to capture", fixture));
  EXPECT_EQ(size_t(std::distance(fs::directory_iterator(data.path() / "screenshots"), {})), files);
}

// Every captured line with its target, for a failure's message.
std::string every_line(const ScopedLogCapture& logs) {
  std::string out;
  for (const LogRecord& r : logs->records()) out += fmt::format("[{}] {}\n", r.target, r.message);
  return out;
}

class ShortcutsDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "run under scripts/test-env"; }

  void SetUp() override {
    auto built = create_build_context();
    ASSERT_TRUE(built) << built.error();
    context = std::make_unique<BuildContext>(std::move(*built));
    app.container = std::make_shared<Container>();
    app.container->state->authenticated->store(true);
    app.container->state->ask_panel_restricted->store(false);
    app.executor = &executor;
    GtkShellOptions options;
    options.context = context.get();
    options.ephemeral_web_data = true;
    options.runtime_dir = tmp.path();
    shell = std::make_unique<GtkShell>(std::move(options));
    app.shell = shell.get();

    // The selection tool: writes a small PNG at the path it is given, as the user's selection.
    tool = tmp.path() / "select";
    std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (tmp.path() / "args").string()
                        << "'\nexec convert -size 40x30 xc:tomato \"png:$3\"\n";
    fs::permissions(tool, fs::perms::owner_all);
    screenshots.emplace(DesktopScreenshotService::Options{.data_dir = tmp.path() / "data", .selection_tool = tool});
    app.screenshots = &*screenshots;

    replace_ask_panel_service(std::make_shared<AskPexaloPanelService>());
    clear_pending_screenshot();
    dispatcher = std::make_unique<Dispatcher>(app);
    extensions = std::make_unique<ExtensionCommands>(app, *context);
    router = std::make_unique<IpcRouter>(*dispatcher, *extensions, *context->permissions);
    shell->set_ipc_handler(
        [this](const std::string& command, json args, const std::string& window, bool local, Resolver resolve) {
          if (command == kSeenCommand) {
            std::lock_guard lock(seen_mutex);
            seen.push_back({window, args});
            resolve(json(nullptr));
            return;
          }
          router->handle(command, std::move(args), window, local, std::move(resolve));
        });
    ASSERT_TRUE(shell->create_windows());
    panel = shell->gtk_window(kPanel);
    ASSERT_NE(panel, nullptr);
  }

  void TearDown() override {
    // Tasks still running wait on the main loop: it runs until they have ended.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      executor.shutdown();
      stopped = true;
    });
    pump_until([&] { return stopped.load(); }, 30s);
    stopper.join();
    replace_ask_panel_service(nullptr);
    clear_pending_screenshot();
    shell.reset();
  }

  // The events the panel's observer reported under `name`, with the window that reported them.
  std::vector<std::pair<std::string, json>> events_named(std::string_view name) {
    std::lock_guard lock(seen_mutex);
    std::vector<std::pair<std::string, json>> out;
    for (const auto& [window, args] : seen) {
      if (args.value("name", "") == name) out.emplace_back(window, args);
    }
    return out;
  }

  TempDir tmp;
  std::unique_ptr<BuildContext> context;
  TaskExecutor executor;
  App app;
  std::unique_ptr<GtkShell> shell;
  fs::path tool;
  std::optional<DesktopScreenshotService> screenshots;
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<ExtensionCommands> extensions;
  std::unique_ptr<IpcRouter> router;
  GtkWindow* panel = nullptr;
  std::mutex seen_mutex;
  std::vector<std::pair<std::string, json>> seen;
};

TEST_F(ShortcutsDesktop, SuperShiftJTogglesThePanelAndSuperShiftKDeliversASelection) {
  ScopedLogCapture logs;
  ASSERT_TRUE(register_global_shortcuts(app));
  ASSERT_TRUE(logs->contains(LogLevel::Info, "[SHORTCUTS] Registered Super+Shift+J (toggle panel)"));
  ASSERT_TRUE(logs->contains(LogLevel::Info, "[SHORTCUTS] Registered Super+Shift+K (screenshot capture)"));
  GtkWindow* main_window = shell->gtk_window("main");
  ASSERT_NE(main_window, nullptr);

  // Super+Shift+J: the main window makes way and the panel comes up; again: the panel goes.
  xtest::run_command("xdotool key --clearmodifiers super+shift+j");
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(panel)); }, 10s))
      << "Super+Shift+J did not show the panel";
  EXPECT_TRUE(logs->contains(LogLevel::Info, "[SHORTCUTS] Super+Shift+J pressed - toggling panel"));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(main_window)));
  xtest::run_command("xdotool key --clearmodifiers super+shift+j");
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(panel)); }, 10s));

  // The panel's page reports the events it receives. A hidden window holds a blank document until
  // its page has loaded, and the view names the page's address before that document is replaced:
  // the observer goes in only once the shell has seen the page's load finish, and wraps the page's
  // dispatcher once that exists.
  WebKitWebView* view = shell->web_view(kPanel);
  const std::string loaded_line = fmt::format("Page loaded in window {}: {}", kPanel, kPanelPage);
  ASSERT_TRUE(pump_until([&] { return logs->contains(LogLevel::Info, loaded_line) && !webkit_web_view_is_loading(view); },
                         60s))
      << "the panel's page did not load: " << (webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
  ASSERT_TRUE(shell->eval_script(kPanel, fmt::format(R"((() => {{
      const report = (name, payload) =>
        window.webkit.messageHandlers.pexalo.postMessage({{cmd: '{}', args: {{name, payload}}}});
      // The page's own event dispatcher is set when its code has run, which can be after the load
      // finished: wrapping before that would be undone by it.
      const install = () => {{
        const inner = window.__PEXALO_EVENT__;
        if (!inner) {{
          setTimeout(install, 10);
          return;
        }}
        window.__PEXALO_EVENT__ = function (name, payload) {{
          if (name === 'screenshot-ready') report(name, payload);
          return inner.apply(this, arguments);
        }};
        // The observer follows the event itself: the page follows it only while its chat pane is
        // mounted (the pane that mounts later takes the path from the pending slot).
        window.webkit.messageHandlers.pexalo
          .postMessage({{cmd: 'plugin:event|listen', args: {{event: 'screenshot-ready'}}}})
          .then(() => report('observing', location.href));
      }};
      install();
    }})();)", kSeenCommand)));
  ASSERT_TRUE(pump_until([&] { return !events_named("observing").empty(); }, 20s)) << "the observer did not report";
  ASSERT_EQ(events_named("observing")[0].second.value("payload", ""), kPanelPage) << "the observer went into another document";

  // Super+Shift+K: the selection tool runs, the path is pending, the panel shows it expanded.
  xtest::run_command("xdotool key --clearmodifiers super+shift+k");
  ASSERT_TRUE(pump_until([&] { return !events_named("screenshot-ready").empty(); }, 20s))
      << "no screenshot-ready reached the panel; logs:\n" << every_line(logs);
  const auto events = events_named("screenshot-ready");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, kPanel);
  const std::string path = json::parse(events[0].second["payload"].get<std::string>()).get<std::string>();
  EXPECT_EQ(fs::path(path).parent_path(), tmp.path() / "data" / "screenshots");
  const Decoded shot = decode_png(path);
  EXPECT_EQ(shot.width, 40u);
  EXPECT_EQ(shot.height, 30u);
  EXPECT_EQ(get_pending_screenshot(), path);
  EXPECT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(panel)));
  EXPECT_TRUE(ask_panel_service()->is_panel_expanded());
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(main_window)));
  const auto lines = logs->messages(LogLevel::Info, kShortcutsTarget);
  for (const std::string& line : {std::string("[SHORTCUTS] Super+Shift+K pressed - starting area capture"),
                                  "[SHORTCUTS] Screenshot saved to: " + path, std::string("[SHORTCUTS] Expanding panel")}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

}  // namespace
}  // namespace pexalo::linux_platform
