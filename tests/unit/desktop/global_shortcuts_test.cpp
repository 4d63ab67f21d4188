// The global shortcuts on the fake shell with a scripted screenshot service: registration and its
// warnings, the toggle and capture flows with the ask panel rule checked at each step, what the
// windows look like while the user selects and after, the slot set before "screenshot-ready", and
// the file of a capture that the rule refuses at delivery.

#include "desktop/global_shortcuts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/app.hpp"
#include "base/executor.hpp"
#include "base/log.hpp"
#include "platform/context_capture.hpp"
#include "platform/fake/fake_screenshots.hpp"
#include "platform/fake/fake_shell.hpp"
#include "services/ask_panel/ask_panel_service.hpp"
#include "services/ask_panel/pending_screenshot.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace pexalo {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kPanel = "ask-pexalo-panel";
constexpr std::string_view kTarget = "pexalo::desktop::global_shortcuts";

// What the windows look like at one moment.
struct Look {
  bool main = false;
  bool panel = false;
  // The panel service's flag, not a window property; it can stay true while the panel is hidden.
  bool expanded = false;
  bool operator==(const Look&) const = default;
};
// Found by googletest through argument-dependent lookup, so a failed comparison prints the three
// flags by name.
std::ostream& operator<<(std::ostream& o, const Look& l) {
  return o << "{main " << l.main << ", panel " << l.panel << ", expanded " << l.expanded << "}";
}

// Fixture for running the shortcut flows and looking at the windows around them. Two hooks catch
// moments that are over when a flow returns: the look during a capture goes to during, and the
// pending slot at the ready event goes to pending_at_event. A test sets the start with set_look,
// runs a task, drains the shell's main queue and compares looks, calls and logs.
class GlobalShortcuts : public ::testing::Test {
 protected:
  GlobalShortcuts() {
    shell.set_monitors({MonitorInfo{"m", {0, 0}, {1920, 1080}, 1.0}});
    shell.add_window("main", FakeWindow{.visible = true});
    shell.add_window(std::string(kPanel), FakeWindow{.size = {400, 600}});
    app.shell = &shell;
    app.container = std::make_shared<Container>();
    app.screenshots = &screenshots;
    allow();
    // The panel service and the pending slot are reached through free functions, not through App,
    // so they outlive a fixture. A fresh service and an empty slot keep an earlier test's state
    // out.
    replace_ask_panel_service(std::make_shared<AskPexaloPanelService>());
    clear_pending_screenshot();
    screenshots.on_capture([this] { during = look(); });
    shell.on_emit([this](const EmittedEvent& e) {
      if (e.name != kScreenshotReadyEvent) return;
      // What a chat pane mounting at this moment would take.
      pending_at_event = get_pending_screenshot();
      // Puts the path back after reading it, so a test can still check the slot once the run is
      // over.
      if (pending_at_event) set_pending_screenshot(*pending_at_event);
    });
  }
  ~GlobalShortcuts() override {
    // Runs queued work first, while the windows and the service it may use still exist.
    shell.drain_main();
    replace_ask_panel_service(nullptr);
    clear_pending_screenshot();
  }

  // Sets both inputs of the ask panel rule: sign-in from the argument, the restricted flag to off.
  // allow(false) therefore refuses through the sign-out alone.
  void allow(bool signed_in = true) {
    app.container->state->authenticated->store(signed_in);
    app.container->state->ask_panel_restricted->store(false);
  }
  Look look() {
    return {shell.window("main")->visible, shell.window(kPanel)->visible, ask_panel_service()->is_panel_expanded()};
  }
  // Moves the windows from main visible and panel hidden to the wanted look. It shows the panel
  // and hides main but never the reverse, so a test that runs several rows restores that base
  // first. The expanded value is applied only together with a visible panel.
  void set_look(Look l) {
    if (l.panel) {
      ASSERT_TRUE(show_ask_pexalo_panel(app));
      ASSERT_TRUE(set_ask_pexalo_panel_expanded(app, l.expanded));
    }
    if (!l.main) {
      ASSERT_TRUE(shell.hide_window("main"));
    }
    // Drained before the clearing, or work still queued by the set-up would add its calls and log
    // lines to those of the flow under test.
    shell.drain_main();
    shell.clear_calls();
    logs.sink().clear();
  }
  std::vector<std::string> infos() { return logs->messages(LogLevel::Info, kTarget); }
  std::vector<std::string> errors() { return logs->messages(LogLevel::Error, kTarget); }
  // Creates a real file, so a test can see whether the flow keeps or deletes it.
  fs::path shot(const char* name) {
    const fs::path p = tmp.path() / name;
    // The temporary stream closes at the end of this statement, so the file is written before its
    // path is handed out.
    std::ofstream(p) << "png";
    return p;
  }
  // Keeps the show, hide and focus calls in their order and drops the other shell calls, so exact
  // lists compare the window steps alone.
  std::vector<std::string> window_calls() {
    std::vector<std::string> out;
    for (const auto& c : shell.calls()) {
      if (c.starts_with("show_window") || c.starts_with("hide_window") || c.starts_with("focus_window")) {
        out.push_back(c);
      }
    }
    return out;
  }

  TempDir tmp;
  FakeShell shell;
  FakeScreenshotService screenshots;
  App app;
  ScopedLogCapture logs;
  // Empty until the capture hook has run, which lets a test prove that a capture took place.
  std::optional<Look> during;
  std::optional<std::string> pending_at_event;
};

TEST_F(GlobalShortcuts, RegistrationBindsBothAndAKeyHeldElsewhereOnlyWarns) {
  TaskExecutor executor;
  app.executor = &executor;
  ASSERT_TRUE(register_global_shortcuts(app));
  EXPECT_EQ(shell.shortcuts(), (std::vector<std::string>{"<Super><Shift>J", "<Super><Shift>K"}));
  EXPECT_EQ(infos(), (std::vector<std::string>{"[SHORTCUTS] Registering global shortcuts",
                                               "[SHORTCUTS] Registered Super+Shift+J (toggle panel)",
                                               "[SHORTCUTS] Registered Super+Shift+K (screenshot capture)",
                                               "[SHORTCUTS] Global shortcut registration complete"}));

  FakeShell other;
  other.add_window("main", FakeWindow{.visible = true});
  other.add_window(std::string(kPanel));
  app.shell = &other;
  logs.sink().clear();
  // The count of 1 makes only the first registration fail, that of J. K follows and goes through,
  // so it is the one binding left, and the whole registration still succeeds.
  other.fail("register_shortcut", "Failed to register shortcut <Super><Shift>J", 1);
  ASSERT_TRUE(register_global_shortcuts(app));
  EXPECT_EQ(other.shortcuts(), (std::vector<std::string>{"<Super><Shift>K"}));
  EXPECT_EQ(logs->messages(LogLevel::Warn, kTarget),
            (std::vector<std::string>{"[SHORTCUTS] Could not register Super+Shift+J (toggle panel) - likely already "
                                      "bound by another application: Failed to register shortcut <Super><Shift>J"}));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "[SHORTCUTS] Global shortcut registration complete"));

  // The press spawns the task: the panel comes up.
  ASSERT_TRUE(other.press_shortcut("<Super><Shift>K"));
  // No result is queued in the fake, which the flow reports as a cancelled selection. The line is
  // awaited because the press hands the work to the executor.
  EXPECT_TRUE(test::wait_until([&] { return logs->contains(LogLevel::Info, "[SHORTCUTS] Screenshot cancelled by user"); }));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "[SHORTCUTS] Super+Shift+K pressed - starting area capture"));
  // The second shell is declared after the executor and so destroyed before it. The executor has
  // to stop here, while its tasks still have a shell to work on.
  executor.shutdown();
  other.drain_main();
  app.shell = &shell;
}

// Counts the reads of the application in front; everything else answers nothing.
class CountingContextCapture final : public ContextCaptureService {
 public:
  std::expected<std::optional<AppInfo>, std::string> get_focused_app() override {
    ++front_reads;
    return std::nullopt;
  }
  std::expected<std::vector<AppInfo>, std::string> get_running_apps() override { return std::vector<AppInfo>{}; }
  std::optional<std::string> get_app_icon(uint32_t) override { return std::nullopt; }
  std::expected<std::optional<std::string>, std::string> capture_app_context_by_pid(uint32_t) override {
    return std::nullopt;
  }
  // Answers granted, so a missing permission is never the reason for a missing read.
  bool check_accessibility_permission() override { return true; }
  void open_accessibility_settings() override {}
  int front_reads = 0;
};

TEST_F(GlobalShortcuts, TheApplicationInFrontIsReadBeforeEitherShortcutBringsThePanelUp) {
  CountingContextCapture context;
  app.context_capture = &context;
  const struct {
    const char* name;
    Look before;
    // Both tasks share this signature, so a row picks its flow directly and needs neither a key
    // press nor an executor.
    void (*run)(App&);
    // Expected reads: 1 when the run brings the panel up, 0 when the toggle puts a visible panel
    // away.
    int reads;
  } cases[] = {
      {"toggle with the panel hidden", {true, false, false}, run_toggle_task, 1},
      {"toggle with the panel up: it goes away", {false, true, false}, run_toggle_task, 0},
      {"capture with the panel hidden", {true, false, false}, run_capture_task, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service drops the expanded flag of the previous row, and the two window calls restore
    // the base that set_look starts from.
    replace_ask_panel_service(std::make_shared<AskPexaloPanelService>());
    ASSERT_TRUE(shell.show_window("main"));
    ASSERT_TRUE(shell.hide_window(kPanel));
    set_look(c.before);
    // Reset after set_look, so reads made while setting up the row do not count.
    context.front_reads = 0;
    c.run(app);
    // The flow can leave window work in the main queue; without the drain the checks could come
    // too early.
    shell.drain_main();
    EXPECT_EQ(context.front_reads, c.reads);
  }
  // The context object is local to this test, while the App lives on until the fixture is
  // destroyed.
  app.context_capture = nullptr;
}

TEST_F(GlobalShortcuts, ToggleFlows) {
  struct Case {
    const char* name;
    bool signed_in;
    Look before;
    Look after;
    // Compared as an exact list, so the order counts: main has to be hidden before the panel is
    // shown, and an unexpected focus call would fail the row.
    std::vector<std::string> window_calls;
  };
  const Case cases[] = {
      {"signed out: nothing moves", false, {true, false, false}, {true, false, false}, {}},
      {"panel visible: toggled away, main untouched", true, {true, true, false}, {true, false, false},
       {"hide_window ask-pexalo-panel"}},
      {"panel hidden, main visible: main hidden first", true, {true, false, false}, {false, true, false},
       {"hide_window main", "show_window ask-pexalo-panel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replace_ask_panel_service(std::make_shared<AskPexaloPanelService>());
    ASSERT_TRUE(shell.show_window("main"));
    ASSERT_TRUE(shell.hide_window(kPanel));
    // Lifts a sign-out left by the previous row. The row's own sign-in follows after set_look, so
    // the set-up runs while the rule allows the panel.
    allow();
    set_look(c.before);
    allow(c.signed_in);
    run_toggle_task(app);
    shell.drain_main();
    EXPECT_EQ(look(), c.after);
    EXPECT_EQ(window_calls(), c.window_calls);
    if (!c.signed_in) {
      // This line stands alone in the list, so a flow that went on after the refusal would show up
      // as further lines.
      EXPECT_EQ(infos(), (std::vector<std::string>{"[SHORTCUTS] Ask panel is restricted - ignoring toggle"}));
    }
  }
}

// Each row ends a capture without a file: an abandoned selection, a tool that cannot start or a
// capture that throws. While selecting, main is hidden and the panel visible and expanded,
// whatever the start was. Afterwards a panel opened for the capture is hidden, one that was open
// stays, and main returns only if it was visible. The expanded flag stays set in all rows.
TEST_F(GlobalShortcuts, AbandonedOrFailedCapturesPutTheWindowsBack) {
  struct Case {
    const char* name;
    Look before;
    // Runs after set_look and just before the capture. An empty script queues no result, which
    // counts as an abandoned selection.
    std::function<void()> script;
    Look while_selecting;
    Look after;  // the panel as it was (expanded if the capture expanded it), the main window back
    std::string line;  // the outcome's line
    bool error;
  };
  const Case cases[] = {
      {"main visible, selection abandoned", {true, false, false}, [] {}, {false, true, true}, {true, false, true},
       "[SHORTCUTS] Screenshot cancelled by user", false},
      {"panel visible collapsed, selection abandoned", {false, true, false}, [] {}, {false, true, true},
       {false, true, true}, "[SHORTCUTS] Screenshot cancelled by user", false},
      {"nothing visible, tool cannot start", {false, false, false},
       [this] { screenshots.push_result(std::unexpected(std::string("Failed to launch maim: No such file or directory"))); },
       {false, true, true}, {false, false, true}, "[SHORTCUTS] Screenshot capture failed: Failed to launch maim: No such file or directory", true},
      {"main visible, capture throws", {true, false, false},
       [this] { screenshots.on_capture([this] {
                  during = look();
                  throw std::runtime_error("selection tool crashed");
                }); },
       {false, true, true}, {true, false, true}, "[SHORTCUTS] Blocking task panicked: selection tool crashed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replace_ask_panel_service(std::make_shared<AskPexaloPanelService>());
    ASSERT_TRUE(shell.show_window("main"));
    ASSERT_TRUE(shell.hide_window(kPanel));
    // Installed again for each row, so a row that swaps the hook cannot affect a later one.
    screenshots.on_capture([this] { during = look(); });
    set_look(c.before);
    c.script();
    // Emptied here, so a value after the run proves that this row's capture was reached.
    during.reset();
    run_capture_task(app);
    shell.drain_main();
    ASSERT_TRUE(during);
    EXPECT_EQ(*during, c.while_selecting);
    EXPECT_EQ(look(), c.after);
    if (c.before.main) {
      const auto calls = window_calls();
      // Guards the index below: with fewer than two calls, the unsigned size() - 2 would wrap
      // around.
      ASSERT_GE(calls.size(), 2u);
      // Showing and focusing main are the last two window calls, so hiding the panel comes before
      // them and the focus ends on main.
      EXPECT_EQ(calls[calls.size() - 2], "show_window main");
      EXPECT_EQ(calls.back(), "focus_window main");
      EXPECT_TRUE(logs->contains(LogLevel::Info, "[SHORTCUTS] Restoring main window after aborted capture"));
    }
    // This line depends on the panel alone: it is logged when the capture had to open the panel
    // and absent when the panel was already up.
    EXPECT_EQ(logs->contains(LogLevel::Info, "[SHORTCUTS] Closing panel opened for aborted capture"), !c.before.panel);
    EXPECT_TRUE(logs->contains(c.error ? LogLevel::Error : LogLevel::Info, c.line)) << c.line;
    // The restore brings main back without the "main-window-shown" event that the show_main_window
    // hook emits.
    EXPECT_TRUE(shell.events_named("main-window-shown").empty());
    EXPECT_TRUE(shell.events_named(kScreenshotReadyEvent).empty());
    EXPECT_FALSE(get_pending_screenshot());
  }
}

TEST_F(GlobalShortcuts, ADeliveredScreenshotIsPendingBeforeTheEventAndLeavesThePanelInFront) {
  set_look({true, false, false});
  const fs::path file = shot("screenshot_1.png");
  screenshots.push_result(std::optional<std::string>(file.string()));
  run_capture_task(app);
  shell.drain_main();
  // After a delivery main stays hidden, although it was visible at the start; only an aborted
  // capture brings it back.
  EXPECT_EQ(look(), (Look{false, true, true}));
  const auto events = shell.events_named(kScreenshotReadyEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, nlohmann::json(file.string()));
  EXPECT_EQ(pending_at_event, file.string());
  // The emit hook has put the path back, so this shows that the flow does not clear the slot after
  // the event.
  EXPECT_EQ(get_pending_screenshot(), file.string());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "[SHORTCUTS] Screenshot saved to: " + file.string()));
  EXPECT_FALSE(logs->contains(LogLevel::Info, "[SHORTCUTS] Restoring main window after aborted capture"));

  // A failed emission keeps the path pending for the pane that mounts.
  shell.fail("emit_all", "webview gone", 1);
  // This run starts from what the first one left: main hidden, the panel up and expanded.
  screenshots.push_result(std::optional<std::string>(shot("screenshot_2.png").string()));
  run_capture_task(app);
  shell.drain_main();
  EXPECT_EQ(get_pending_screenshot(), (tmp.path() / "screenshot_2.png").string());
}

TEST_F(GlobalShortcuts, TheRuleRefusingDuringTheCaptureLeavesNothingBehind) {
  // A sign-out while the user selects: the file is deleted, the slot and the event left alone.
  set_look({true, false, false});
  // A value from before the run. Finding it unchanged shows that the refused delivery neither
  // overwrote nor cleared the slot.
  set_pending_screenshot("earlier.png");
  const fs::path file = shot("screenshot_3.png");
  screenshots.push_result(std::optional<std::string>(file.string()));
  // Signs out inside the capture, so the checks before it pass and the one at delivery refuses. It
  // replaces the hook that fills during, which this test does not read.
  screenshots.on_capture([this] { allow(false); });
  run_capture_task(app);
  shell.drain_main();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(get_pending_screenshot(), "earlier.png");
  EXPECT_TRUE(shell.events_named(kScreenshotReadyEvent).empty());
  // The windows are back as they were, but the expanded flag set for the capture remains.
  EXPECT_EQ(look(), (Look{true, false, true}));
  EXPECT_TRUE(logs->contains(LogLevel::Info,
                             "[SHORTCUTS] Panel restricted at delivery time — discarding screenshot and bailing"));

  // Restricted by the time the panel is open: no capture runs, the windows go back.
  allow();
  // The windows already stand at main visible and panel hidden. Only the expanded flag from the
  // first part has to go, since the look expected below has it false.
  replace_ask_panel_service(std::make_shared<AskPexaloPanelService>());
  set_look({true, false, false});
  // The fake counts on from the first part, so later checks compare with this number instead of
  // zero.
  const int captures = screenshots.captures();
  // Signs out when the panel's show event arrives, after the check on entry and before the capture
  // starts.
  shell.listen(kShowAskPanelEvent, [this](const std::string&) { allow(false); });
  run_capture_task(app);
  shell.drain_main();
  EXPECT_EQ(screenshots.captures(), captures);
  // The flag is false here, unlike after the refused delivery: the run stops before the panel is
  // expanded.
  EXPECT_EQ(look(), (Look{true, false, false}));
  EXPECT_TRUE(logs->contains(LogLevel::Info,
                             "[SHORTCUTS] Panel became restricted after ensure_panel_visible — aborting capture"));

  // Refused from the start: one line, no window touched, no capture.
  logs.sink().clear();
  shell.clear_calls();
  // The listener's sign-out is still in force, so this run is refused on entry.
  run_capture_task(app);
  EXPECT_EQ(infos(), (std::vector<std::string>{"[SHORTCUTS] Ask panel is restricted - ignoring capture"}));
  EXPECT_TRUE(window_calls().empty());
  EXPECT_EQ(screenshots.captures(), captures);
}

TEST_F(GlobalShortcuts, WithoutGlobalShortcutsOnTheDesktopOneWarningAndStartUpGoesOn) {
  class NoShortcutsShell final : public FakeShell {
   public:
    bool supports_global_shortcuts() override { return false; }
  } wayland;
  app.shell = &wayland;
  // Succeeds although nothing can be bound, so a caller that stops on errors goes on; the lack
  // shows only as the warning.
  ASSERT_TRUE(register_global_shortcuts(app));
  EXPECT_TRUE(wayland.shortcuts().empty());
  EXPECT_EQ(logs->messages(LogLevel::Warn, kTarget).size(), 1u);
  // The local shell ends with this test body, so the App must not keep pointing at it.
  app.shell = &shell;
}

}  // namespace
}  // namespace pexalo
