// The notification panel on the real GTK shell under Xvfb and openbox, driven by its own page
// through the IPC bridge: a meeting card shows at the top right of the primary monitor, over the
// main window placed in that corner, with the notification window type, and the window that had
// the focus keeps it; closing hides it again.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/build_context.hpp"
#include "base/executor.hpp"
#include "commands/notification.hpp"
#include "commands/plugin_commands.hpp"
#include "desktop/shell/gtk_pump.hpp"
#include "desktop/shell/x_windows.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "services/notification/notification_panel.hpp"
#include "support/temp_dir.hpp"


namespace pexalo::linux_platform {
namespace {

using xtest::pump_until;
using xtest::xid_of;

using json = nlohmann::json;
using namespace std::chrono_literals;
using xtest::run_command;

constexpr int kPanelWidth = 470;
constexpr int kPanelHeight = 90;



// The window that has the focus according to the window manager.
unsigned long active_window() {
  const std::string out = run_command("xprop -root _NET_ACTIVE_WINDOW");
  const auto hash = out.find('#');
  return hash == std::string::npos ? 0 : std::stoul(out.substr(hash + 1), nullptr, 16);
}

// The managed windows bottom to top.
std::vector<unsigned long> stacking() {
  std::vector<unsigned long> out;
  const std::string text = run_command("xprop -root _NET_CLIENT_LIST_STACKING");
  size_t pos = text.find('#');
  while (pos != std::string::npos) {
    pos = text.find("0x", pos);
    if (pos == std::string::npos) break;
    size_t end = 0;
    out.push_back(std::stoul(text.substr(pos), &end, 16));
    pos += end;
  }
  return out;
}

// The screen's pixels in a rectangle, 8-bit RGB.
std::string screen_region(const GdkRectangle& r) {
  return run_command(
      fmt::format("import -silent -window root -crop {}x{}+{}+{} +repage -depth 8 rgb:-", r.width, r.height, r.x, r.y));
}

// The share of pixels in the card's body colour, #F0F0F0 (the main page behind it is white, the
// panel's transparent parts are black without a compositor).
double card_share(const std::string& rgb) {
  if (rgb.size() < 3) return 0;
  size_t matching = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    bool body = true;
    for (size_t k = 0; k < 3; ++k) body = body && std::abs(static_cast<unsigned char>(rgb[i + k]) - 0xF0) <= 8;
    if (body) ++matching;
  }
  return static_cast<double>(matching) / static_cast<double>(rgb.size() / 3);
}

class NotificationPanelDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "run under scripts/test-env"; }

  void SetUp() override {
    auto built = create_build_context();
    ASSERT_TRUE(built) << built.error();
    context = std::make_unique<BuildContext>(std::move(*built));
    app.container = std::make_shared<Container>();
    app.executor = &executor;
    GtkShellOptions options;
    options.context = context.get();
    options.ephemeral_web_data = true;
    options.runtime_dir = tmp.path();
    shell = std::make_unique<GtkShell>(std::move(options));
    app.shell = shell.get();

    // The page reaches the panel service through the product's commands.
    replace_notification_service(service);
    dispatcher = std::make_unique<Dispatcher>(app);
    ASSERT_TRUE(register_notification_commands(*dispatcher));
    extensions = std::make_unique<ExtensionCommands>(app, *context);
    router = std::make_unique<IpcRouter>(*dispatcher, *extensions, *context->permissions);
    shell->set_ipc_handler([this](const std::string& command, json args, const std::string& window, bool local,
                                  Resolver resolve) {
      {
        std::lock_guard lock(calls_mutex);
        calls.push_back(window + " " + command);
      }
      router->handle(command, std::move(args), window, local, std::move(resolve));
    });
    ASSERT_TRUE(shell->create_windows());
  }

  void TearDown() override {
    replace_notification_service(nullptr);
    service.reset();
    // A pointer tracker may be waiting for the main loop; keep it turning until every task is over.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      executor.shutdown();
      stopped = true;
    });
    pump_until([&] { return stopped.load(); }, 30s);
    stopper.join();
    shell.reset();
  }

  bool called(const std::string& entry) {
    std::lock_guard lock(calls_mutex);
    return std::find(calls.begin(), calls.end(), entry) != calls.end();
  }

  TempDir tmp;
  std::unique_ptr<BuildContext> context;
  TaskExecutor executor;
  App app;
  std::unique_ptr<GtkShell> shell;
  std::shared_ptr<NotificationService> service = std::make_shared<NotificationService>();
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<ExtensionCommands> extensions;
  std::unique_ptr<IpcRouter> router;
  std::mutex calls_mutex;
  std::vector<std::string> calls;
};

TEST_F(NotificationPanelDesktop, MeetingCardAppearsTopRightAboveTheMainWindowWithoutTakingTheFocus) {
  GtkWindow* main_window = shell->gtk_window("main");
  GtkWindow* panel = shell->gtk_window("notification");
  ASSERT_TRUE(main_window && panel);

  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  if (!monitor) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);

  // The main window in the top-right corner, focused, so that the card has to cover it.
  int main_width = 0;
  int main_height = 0;
  gtk_window_get_size(main_window, &main_width, &main_height);
  gtk_window_move(main_window, area.x + area.width - main_width, area.y);
  gtk_window_present(main_window);
  const unsigned long main_xid = xid_of(main_window);
  ASSERT_TRUE(pump_until([&] { return main_xid != 0 && active_window() == main_xid; }, 20s))
      << "the main window never got the focus";

  // The page has set the panel up and listens once it has signalled ready.
  ASSERT_TRUE(pump_until([&] { return service->react_ready(); }, 60s)) << "the notification page never got ready";
  EXPECT_TRUE(called("notification init_notification_panel"));

  const GdkRectangle corner{area.x + area.width - kPanelWidth, area.y + 50, kPanelWidth, kPanelHeight};
  // The card's middle: inside its 384-point body, which ends 48 points before the panel's right edge.
  const GdkRectangle card{corner.x + 60, corner.y + 14, 340, 40};
  ASSERT_LT(card_share(screen_region(card)), 0.05) << "the corner shows a card before the show";

  ASSERT_TRUE(show_notification_native(app, "mic_notification_meeting_detected", "Zoom"));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(panel)); }));
  // The page draws the card and slides it in (well within its 15.5 s on screen).
  const bool drawn = pump_until([&] { return card_share(screen_region(card)) > 0.4; }, 12s);
  if (!drawn) {
    const std::string shot = ::testing::TempDir() + "notification_panel.png";
    run_command(fmt::format("import -silent -window root {}", shot));
    ADD_FAILURE() << "the card never showed in the top-right corner; screen: " << shot;
  }

  // Placement: the primary monitor's top-right corner, 50 points down, the panel's own size (the
  // frame extents follow the window manager's configure a moment after the map).
  GdkRectangle frame{};
  pump_until(
      [&] {
        gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(panel)), &frame);
        return frame.x == corner.x && frame.y == corner.y;
      },
      5s);
  EXPECT_EQ(frame.x, corner.x);
  EXPECT_EQ(frame.y, corner.y);
  EXPECT_EQ(frame.width, kPanelWidth);
  EXPECT_EQ(frame.height, kPanelHeight);

  // Type, stacking and focus.
  const unsigned long panel_xid = xid_of(panel);
  const xtest::XWindow described = xtest::describe_window(panel_xid, "_NET_WM_WINDOW_TYPE _NET_WM_STATE");
  EXPECT_TRUE(described.viewable);
  for (const char* atom : {"_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}) {
    EXPECT_NE(described.properties.find(atom), std::string::npos) << atom << " missing: " << described.properties;
  }
  const auto order = stacking();
  const auto main_at = std::find(order.begin(), order.end(), main_xid);
  const auto panel_at = std::find(order.begin(), order.end(), panel_xid);
  ASSERT_NE(main_at, order.end());
  ASSERT_NE(panel_at, order.end());
  EXPECT_GT(panel_at, main_at) << "the panel is not above the main window";
  EXPECT_EQ(active_window(), main_xid) << "the panel took the focus";
  EXPECT_TRUE(gtk_window_is_active(main_window));

  // Closing hides it and the focus stays where it was.
  ASSERT_TRUE(service->close_panel(app));
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(GTK_WIDGET(panel)); }));
  EXPECT_EQ(active_window(), main_xid);
}

}  // namespace
}  // namespace pexalo::linux_platform
