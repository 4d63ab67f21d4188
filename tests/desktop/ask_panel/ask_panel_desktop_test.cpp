// The ask panel on the real GTK shell under Xvfb and openbox: shown collapsed at the bottom right of
// the screen, expanded in place, neither taking the focus from the window in front until the user
// clicks into it (then typed keys reach its page), and hidden again. The one-time conversion on
// the real main loop: racing first callers convert once, and a refused post is retried by the next
// call.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/build_context.hpp"
#include "base/log.hpp"
#include "commands/ask_panel.hpp"
#include "commands/plugin_commands.hpp"
#include "desktop/ask_panel/forwarding_shell.hpp"
#include "desktop/shell/gtk_pump.hpp"
#include "desktop/shell/page_script.hpp"
#include "desktop/shell/x_windows.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "services/ask_panel/ask_panel_service.hpp"
#include "support/temp_dir.hpp"

namespace pexalo::linux_platform {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using xtest::pump_until;
using xtest::run_command;
using xtest::xid_of;

constexpr std::string_view kPanel = "ask-pexalo-panel";
constexpr std::string_view kTypedCommand = "test_typed_text";

// The window that has the focus according to the window manager.
unsigned long active_window() {
  const std::string out = run_command("xprop -root _NET_ACTIVE_WINDOW");
  const auto hash = out.find('#');
  return hash == std::string::npos ? 0 : std::stoul(out.substr(hash + 1), nullptr, 16);
}

GdkRectangle frame_of(GtkWindow* window) {
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window)), &frame);
  return frame;
}

bool same_rect(const GdkRectangle& a, const GdkRectangle& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string describe(const GdkRectangle& r) { return fmt::format("{}x{}+{}+{}", r.width, r.height, r.x, r.y); }

class AskPanelDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "run under scripts/test-env"; }

  void SetUp() override {
    auto built = create_build_context();
    ASSERT_TRUE(built) << built.error();
    context = std::make_unique<BuildContext>(std::move(*built));
    app.container = std::make_shared<Container>();
    app.container->state->authenticated->store(true);
    app.container->state->ask_panel_restricted->store(false);
    GtkShellOptions options;
    options.context = context.get();
    options.ephemeral_web_data = true;
    options.runtime_dir = tmp.path();
    shell = std::make_unique<GtkShell>(std::move(options));
    app.shell = shell.get();

    replace_ask_panel_service(std::make_shared<AskPexaloPanelService>());
    dispatcher = std::make_unique<Dispatcher>(app);
    ASSERT_TRUE(register_ask_panel_commands(*dispatcher));
    extensions = std::make_unique<ExtensionCommands>(app, *context);
    router = std::make_unique<IpcRouter>(*dispatcher, *extensions, *context->permissions);
    shell->set_ipc_handler(
        [this](const std::string& command, json args, const std::string& window, bool local, Resolver resolve) {
          {
            std::lock_guard lock(typed_mutex);
            commands.push_back(command);
          }
          if (command == kTypedCommand) {
            std::lock_guard lock(typed_mutex);
            typed[window] = args.value("text", "");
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
    if (fixture) gtk_widget_destroy(GTK_WIDGET(fixture));
    replace_ask_panel_service(nullptr);
    shell.reset();
  }

  std::string typed_in(const std::string& window) {
    std::lock_guard lock(typed_mutex);
    return typed[window];
  }

  // A plain window of another program, in front and focused.
  unsigned long show_focused_fixture() {
    fixture = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(fixture, "Meeting");
    gtk_window_set_default_size(fixture, 500, 400);
    gtk_window_move(fixture, 100, 100);
    gtk_widget_show_all(GTK_WIDGET(fixture));
    gtk_window_present(fixture);
    const unsigned long xid = xid_of(fixture);
    EXPECT_TRUE(pump_until([&] { return xid != 0 && active_window() == xid; }, 20s)) << "the fixture never got the focus";
    return xid;
  }

  // The panel page has loaded (hidden windows load theirs a moment after the main page).
  bool panel_page_loaded() {
    WebKitWebView* view = shell->web_view(kPanel);
    return pump_until([&] { return webkit_web_view_get_uri(view) && !webkit_web_view_is_loading(view); }, 60s);
  }

  GdkRectangle screen() {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
    if (!monitor) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    return area;
  }

  // Waits for the panel's frame (the window manager configures it a moment after the request).
  void expect_frame(const GdkRectangle& expected) {
    // The frame read while the window manager is still configuring can be empty for a moment, so the
    // verdict is taken from the frame the wait itself saw.
    GdkRectangle seen{};
    const bool reached = pump_until([&] {
      seen = frame_of(panel);
      return same_rect(seen, expected);
    }, 5s);
    EXPECT_TRUE(reached) << "frame " << describe(seen) << ", expected " << describe(expected);
  }

  void screenshot(const std::string& name) {
    const std::string path = ::testing::TempDir() + name + ".png";
    run_command(fmt::format("import -silent -window root {}", path));
    std::printf("screenshot: %s\n", path.c_str());
  }

  // Presses at `from` (screen pixels), moves by `by` in small steps and releases: the window manager
  // moves the window once the page handed it the move. Answers whether the page asked for the move.
  bool drag(std::pair<int, int> from, std::pair<int, int> by) {
    const auto asked = [&] {
      std::lock_guard lock(typed_mutex);
      return std::count(commands.begin(), commands.end(), "plugin:window|start_dragging");
    };
    const auto before = asked();
    run_command(fmt::format("xdotool mousemove --sync {} {} mousedown 1", from.first, from.second));
    bool handed = false;
    for (int step = 1; step <= 10; ++step) {
      run_command(fmt::format("xdotool mousemove --sync {} {}", from.first + by.first * step / 10, from.second + by.second * step / 10));
      handed = handed || pump_until([&] { return asked() > before; }, 150ms);
    }
    run_command("xdotool mouseup 1");
    return handed;
  }

  TempDir tmp;
  std::unique_ptr<BuildContext> context;
  App app;
  std::unique_ptr<GtkShell> shell;
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<ExtensionCommands> extensions;
  std::unique_ptr<IpcRouter> router;
  GtkWindow* panel = nullptr;
  GtkWindow* fixture = nullptr;
  std::mutex typed_mutex;
  std::map<std::string, std::string> typed;
  std::vector<std::string> commands;  // every page call, in order (under typed_mutex)
};

TEST_F(AskPanelDesktop, CollapsedBottomRightExpandsInPlaceTakesTheFocusOnlyOnClickAndHides) {
  ASSERT_TRUE(panel_page_loaded()) << "the panel page never loaded";
  const unsigned long fixture_xid = show_focused_fixture();
  const GdkRectangle area = screen();

  ASSERT_TRUE(show_ask_pexalo_panel(app));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(panel)); }));
  expect_frame({area.x + area.width - 56 - 16, area.y + area.height - 56 - 96, 56, 56});
  const unsigned long panel_xid = xid_of(panel);
  const xtest::XWindow described = xtest::describe_window(panel_xid, "_NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_DESKTOP");
  EXPECT_TRUE(described.viewable);
  // On every workspace: the window manager puts it on desktop 0xFFFFFFFF.
  for (const char* atom : {"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                           "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_DESKTOP(CARDINAL) = 4294967295"}) {
    EXPECT_NE(described.properties.find(atom), std::string::npos) << atom << " missing: " << described.properties;
  }
  EXPECT_EQ(active_window(), fixture_xid) << "showing the panel took the focus";
  screenshot("ask_panel_collapsed");

  ASSERT_TRUE(set_ask_pexalo_panel_expanded(app, true));
  expect_frame({area.x + area.width - 400 - 16, area.y + area.height - 600 - 96, 400, 600});
  EXPECT_EQ(active_window(), fixture_xid) << "expanding the panel took the focus";
  screenshot("ask_panel_expanded");

  // A click into the panel gives it the focus, and typing reaches its page.
  ASSERT_TRUE(shell->eval_script(kPanel, fmt::format(R"(
      (() => {{
        let text = '';
        document.addEventListener('keydown', (e) => {{
          if (e.key.length !== 1) return;
          text += e.key;
          window.webkit.messageHandlers.pexalo.postMessage({{cmd: '{}', args: {{text}}}});
        }}, true);
      }})();)",
                                                    kTypedCommand)));
  const GdkRectangle expanded = frame_of(panel);
  run_command(fmt::format("xdotool mousemove --sync {} {} click 1", expanded.x + expanded.width / 2,
                          expanded.y + expanded.height / 2));
  EXPECT_TRUE(pump_until([&] { return active_window() == panel_xid; }, 10s)) << "a click did not focus the panel";
  run_command("xdotool type --delay 20 hello");
  EXPECT_TRUE(pump_until([&] { return typed_in(std::string(kPanel)) == "hello"; }, 10s))
      << "the panel's page saw \"" << typed_in(std::string(kPanel)) << "\"";

  ASSERT_TRUE(ask_panel_service()->hide_panel(app));
  EXPECT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(GTK_WIDGET(panel)); }));
  EXPECT_EQ(ask_panel_service()->is_panel_visible(app), false);
}

TEST_F(AskPanelDesktop, RacingFirstCallersConvertOnceAndARefusedPostIsRetried) {
  xtest::ForwardingShell forwarding(*shell);
  App racing = app;
  racing.shell = &forwarding;
  AskPexaloPanelService service;
  ScopedLogCapture logs;
  EXPECT_TRUE(gtk_window_get_focus_on_map(panel)) << "declared windows take the focus when mapped";

  // Off the main thread, a refused post leaves the conversion undone.
  forwarding.refused_posts = 1;
  std::thread([&] { EXPECT_EQ(service.init_panel(racing).error(), "Failed to dispatch init: the main loop has ended"); })
      .join();
  EXPECT_EQ(forwarding.conversions.load(), 0);

  // The next callers, racing, post it once; the main loop converts the window.
  constexpr int kCallers = 4;
  std::barrier start(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] {
      start.arrive_and_wait();
      EXPECT_TRUE(service.init_panel(racing));
    });
  }
  for (auto& t : callers) t.join();
  ASSERT_TRUE(pump_until(
      [&] { return logs->contains(LogLevel::Info, "[ASK PEXALO PANEL] GTK utility panel initialized successfully"); }));
  EXPECT_EQ(forwarding.posts.load(), 2);
  EXPECT_EQ(forwarding.conversions.load(), 1);
  EXPECT_FALSE(gtk_window_get_focus_on_map(panel));
  EXPECT_TRUE(gtk_window_get_accept_focus(panel));
  EXPECT_EQ(gtk_window_get_type_hint(panel), GDK_WINDOW_TYPE_HINT_UTILITY);
}

TEST_F(AskPanelDesktop, DragRegionsMoveThePanelAndTheOverlayWhileAClickOnTheBubbleExpandsIt) {
  ASSERT_TRUE(panel_page_loaded()) << "the panel page never loaded";
  ASSERT_TRUE(show_ask_pexalo_panel(app));
  const GdkRectangle area = screen();
  const GdkRectangle collapsed{area.x + area.width - 56 - 16, area.y + area.height - 56 - 96, 56, 56};
  expect_frame(collapsed);
  WebKitWebView* view = shell->web_view(kPanel);
  ASSERT_TRUE(pump_until([&] {
    auto shown = xtest::run_page_script(view, "return document.querySelector('.ask-bubble') !== null;", 2s);
    return shown && *shown == json(true);
  }, 30s)) << "the bubble never showed";

  EXPECT_TRUE(drag({collapsed.x + 28, collapsed.y + 28}, {-120, -80})) << "the page never asked to move the panel";
  GdkRectangle moved{};
  EXPECT_TRUE(pump_until([&] {
    moved = frame_of(panel);
    return moved.x <= collapsed.x - 100 && moved.y <= collapsed.y - 60 && moved.width == 56;
  }, 5s)) << "the panel is at " << describe(moved) << " after the drag from " << describe(collapsed);
  screenshot("ask_panel_dragged");

  // A click where the bubble now is expands the panel.
  run_command(fmt::format("xdotool mousemove --sync {} {} click 1", moved.x + 28, moved.y + 28));
  EXPECT_TRUE(pump_until([&] { return frame_of(panel).width == 400; }, 10s)) << "a click did not expand the bubble";

  // The overlay moves by its handle.
  GtkWindow* overlay = shell->gtk_window("overlay");
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(shell->set_window_position("overlay", Point{600, 200}));
  ASSERT_TRUE(shell->show_window("overlay"));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(overlay)) && frame_of(overlay).x >= 590; }));
  WebKitWebView* overlay_view = shell->web_view("overlay");
  std::optional<std::pair<int, int>> handle;
  ASSERT_TRUE(pump_until([&] {
    auto at = xtest::run_page_script(overlay_view, R"(
        const el = document.querySelector('[data-testid="overlay-handle"]');
        if (!el) return null;
        const r = el.getBoundingClientRect();
        return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];)", 2s);
    if (!at || !at->is_array()) return false;
    handle = std::make_pair((*at)[0].get<int>(), (*at)[1].get<int>());
    return true;
  }, 30s)) << "the overlay's handle never showed";
  const GdkRectangle start = frame_of(overlay);
  EXPECT_TRUE(drag({start.x + handle->first, start.y + handle->second}, {-200, 150})) << "the page never asked to move the overlay";
  GdkRectangle after{};
  EXPECT_TRUE(pump_until([&] {
    after = frame_of(overlay);
    return after.x <= start.x - 180 && after.y >= start.y + 130;
  }, 5s)) << "the overlay is at " << describe(after) << " after the drag from " << describe(start);
}

}  // namespace
}  // namespace pexalo::linux_platform
