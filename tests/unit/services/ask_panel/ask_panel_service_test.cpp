// The ask panel service on the fake shell: the one-time conversion (once under racing callers,
// retried after a refused post), the panel's states with their events, the monitor it goes to,
// and what a failing step leaves behind.

#include "services/ask_panel/ask_panel_service.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "base/log.hpp"
#include "platform/fake/fake_shell.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;

// Drives the panel service through show, hide, toggle, expand and position calls on one FakeShell,
// then reads back window state, emitted events, recorded shell calls and captured log lines.
// Converting the window to a utility panel is separate from showing it: the service posts it to
// the main thread, and it takes effect when the test calls drain_main. Tests that look at the
// conversion therefore drain first, while position, size and visibility can be checked straight
// after a call. Window coordinates here are physical pixels, which equal logical ones on the
// primary monitor only.
const MonitorInfo kPrimary{"primary", {0, 0}, {1920, 1080}, 1.0};
// The physical origin of 1920 becomes 960 in logical pixels at scale 2, so a position computed
// without dividing the origin would land elsewhere.
const MonitorInfo kRetinaRight{"retina", {1920, 0}, {2880, 1800}, 2.0};

// Gives each test a fresh shell, log capture and service, so conversion state, call counts and the
// expanded flag start anew.
class AskPanelService : public ::testing::Test {
 protected:
  AskPanelService() {
    shell.set_monitors({kPrimary, kRetinaRight});
    // Starts at the expanded size, so a collapsed show has to resize it.
    shell.add_window("ask-pexalo-panel", FakeWindow{.size = {400, 600}});
    shell.add_window("main", FakeWindow{.visible = true});
    // The service reaches the shell through the app passed to its calls, so this must be set
    // before the first of them.
    app.shell = &shell;
  }

  // Counts recorded calls by prefix since the test began. Refused calls count too, which lets a
  // test tell a retry from a call that was never made.
  size_t calls_of(std::string_view op) {
    size_t n = 0;
    for (auto& c : shell.calls()) n += c.starts_with(op);
    return n;
  }
  // Returns a snapshot, so call it again after a step to see the change. The window must exist,
  // since the lookup is dereferenced unchecked.
  FakeWindow panel() { return *shell.window("ask-pexalo-panel"); }
  std::vector<json> payloads(std::string_view event) {
    std::vector<json> out;
    for (auto& e : shell.events_named(event)) out.push_back(e.payload);
    return out;
  }
  // Keeps only the service's own log target, so lines from other code cannot disturb comparisons
  // of order.
  std::vector<std::string> info_lines() { return logs->messages(LogLevel::Info, "pexalo::services::ask_panel"); }

  FakeShell shell;
  App app;
  ScopedLogCapture logs;
  AskPexaloPanelService service;
};

TEST_F(AskPanelService, RacingFirstCallersConvertOnce) {
  constexpr int kCallers = 8;
  std::barrier start(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] {
      // Holds the threads until all eight have arrived, so their init calls overlap instead of
      // running one after another.
      start.arrive_and_wait();
      EXPECT_TRUE(service.init_panel(app));
    });
  }
  for (auto& t : callers) t.join();
  // Show initialises as well; after the race it must find that done and post nothing more.
  ASSERT_TRUE(service.show_panel(app));
  shell.drain_main();
  EXPECT_EQ(calls_of("post_to_main"), 1u);
  EXPECT_EQ(calls_of("make_utility_panel"), 1u);
  EXPECT_TRUE(panel().utility_panel);
  EXPECT_TRUE(logs->contains(LogLevel::Info, "[ASK PEXALO PANEL] GTK utility panel initialized successfully"));
}

TEST_F(AskPanelService, RefusedPostLeavesTheConversionForTheNextCall) {
  // The last argument limits the failure to one call, so each refusal below has to be set up anew.
  shell.fail("post_to_main", "loop gone", 1);
  EXPECT_EQ(service.init_panel(app).error(), "Failed to dispatch init: loop gone");
  EXPECT_TRUE(logs->contains(LogLevel::Error, "[ASK PEXALO PANEL] Failed to dispatch init to main thread: loop gone"));
  // A show that cannot initialise stops there.
  shell.fail("post_to_main", "loop gone", 1);
  EXPECT_EQ(service.show_panel(app).error(), "Failed to dispatch init: loop gone");
  EXPECT_FALSE(panel().visible);

  // The first call posts the conversion. The second succeeds without posting, although the
  // conversion has not run yet: an accepted post is enough to count as initialised.
  ASSERT_TRUE(service.init_panel(app));
  ASSERT_TRUE(service.init_panel(app));
  shell.drain_main();
  EXPECT_EQ(calls_of("post_to_main"), 3u);  // two refused, one posted, none after
  EXPECT_EQ(calls_of("make_utility_panel"), 1u);
  EXPECT_TRUE(panel().utility_panel);
}

// The body runs inside drain_main, as main-thread work. A conversion that was merely queued would
// still be pending at the check inside the lambda.
TEST_F(AskPanelService, OnTheMainThreadTheConversionIsDoneBeforeInitReturns) {
  shell.post_to_main([&] {
    ASSERT_TRUE(service.init_panel(app));
    EXPECT_TRUE(panel().utility_panel);
  });
  shell.drain_main();
  EXPECT_EQ(calls_of("post_to_main"), 0u);
}

// A refused post can be tried again, but a conversion that ran and failed cannot: the service
// counts it as done and goes on with the unconverted window.
TEST_F(AskPanelService, ConversionFailuresAreOnlyLoggedAndNeverRetried) {
  shell.fail("make_utility_panel", "no window manager", 1);
  ASSERT_TRUE(service.show_panel(app));
  shell.drain_main();
  EXPECT_TRUE(logs->contains(LogLevel::Error, "[ASK PEXALO PANEL] Failed to convert to panel: no window manager"));
  EXPECT_TRUE(panel().visible) << "the panel works as the plain window";
  // The injected failure is used up by now, so a second attempt would succeed and show up as a
  // second call.
  ASSERT_TRUE(service.show_panel(app));
  shell.drain_main();
  EXPECT_EQ(calls_of("make_utility_panel"), 1u);

  // A new service has its own conversion state, so it posts again. The missing window is reported
  // twice: as the error of show, and in the log when the posted conversion runs.
  AskPexaloPanelService fresh;
  shell.remove_window("ask-pexalo-panel");
  EXPECT_EQ(fresh.show_panel(app).error(), "Ask Pexalo panel window not found");
  shell.drain_main();
  EXPECT_TRUE(logs->contains(LogLevel::Error, "[ASK PEXALO PANEL] Window not found during init"));
}

TEST_F(AskPanelService, StatesAndTheirEvents) {
  // Each step: the operation, then what the panel looks like (physical pixels on the primary
  // monitor at scale 1) and what the service answers.
  struct Step {
    const char* name;
    std::function<AskPanelResult()> run;
    bool visible;
    bool expanded;
    Size size;
    Point position;
  };
  // The steps share one service and run in order, each starting from the state the previous one
  // left. Collapsed on the primary: 1920 - 56 - 16 = 1848 and 1080 - 56 - 96 = 928. Expanded: 1920
  // - 400 - 16 = 1504 and 1080 - 600 - 96 = 384.
  const Step steps[] = {
      {"show: collapsed", [&] { return service.show_panel(app); }, true, false, {56, 56}, {1848, 928}},
      {"expand in place", [&] { return service.set_panel_expanded(app, true); }, true, true, {400, 600}, {1504, 384}},
      {"hide keeps the expanded flag", [&] { return service.hide_panel(app); }, false, true, {400, 600}, {1504, 384}},
      {"collapse while hidden: resized, still hidden", [&] { return service.set_panel_expanded(app, false); }, false,
       false, {56, 56}, {1848, 928}},
      {"expand while hidden", [&] { return service.set_panel_expanded(app, true); }, false, true, {400, 600},
       {1504, 384}},
      {"toggle a hidden panel: shown collapsed", [&] { return service.toggle_panel(app); }, true, false, {56, 56},
       {1848, 928}},
      {"expand, then show again: collapsed", [&] {
         EXPECT_TRUE(service.set_panel_expanded(app, true));
         return service.show_panel(app);
       },
       true, false, {56, 56}, {1848, 928}},
      {"toggle a visible panel: hidden", [&] { return service.toggle_panel(app); }, false, false, {56, 56},
       {1848, 928}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(s.run());
    EXPECT_EQ(panel().visible, s.visible);
    // The service's answer must agree with the window's real state, whichever call changed it
    // last.
    EXPECT_EQ(*service.is_panel_visible(app), s.visible);
    EXPECT_EQ(service.is_panel_expanded(), s.expanded);
    EXPECT_EQ(panel().size, s.size);
    EXPECT_EQ(panel().position, s.position);
  }
  // Three shows: the first step, the toggle of the hidden panel, and the show after expanding.
  // Hiding emits no show event.
  EXPECT_EQ(payloads(kShowAskPanelEvent), (std::vector<json>{nullptr, nullptr, nullptr}));
  // Only set_panel_expanded emits this event. Show also collapses the panel but adds no false
  // here, so a listener has to take the show event as collapsed.
  EXPECT_EQ(payloads(kSetAskPanelExpandedEvent), (std::vector<json>{true, false, true, true}));
  shell.drain_main();
  EXPECT_EQ(calls_of("make_utility_panel"), 1u);
}

TEST_F(AskPanelService, ShowLinesInOrderAndTheSecondShowDoesNotInitialise) {
  ASSERT_TRUE(service.show_panel(app));
  shell.drain_main();
  // The conversion's own line comes from the main thread, whenever it runs there.
  std::vector<std::string> lines = info_lines();
  // The line is taken out before the comparison because its place among the others depends on when
  // the main thread runs. The returned count also proves that it was logged exactly once.
  EXPECT_EQ(std::erase(lines, "[ASK PEXALO PANEL] GTK utility panel initialized successfully"), 1u);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[ASK PEXALO PANEL] Showing panel",
                       "[ASK PEXALO PANEL] Initializing GTK utility panel...",
                       "[ASK PEXALO PANEL] Positioning on source monitor, expanded=false",
                       "[ASK PEXALO PANEL] Panel shown (collapsed)",
                   }));
  logs.sink().clear();
  ASSERT_TRUE(service.show_panel(app));
  EXPECT_EQ(info_lines(), (std::vector<std::string>{
                              "[ASK PEXALO PANEL] Showing panel",
                              "[ASK PEXALO PANEL] Positioning on source monitor, expanded=false",
                              "[ASK PEXALO PANEL] Panel shown (collapsed)",
                          }));
}

TEST_F(AskPanelService, ShowGoesToTheMainWindowsMonitorElseItsOwn) {
  // The main window on the retina monitor right of the primary, the panel on the primary.
  shell.add_window("main", FakeWindow{.visible = true, .position = {2500, 100}});
  ASSERT_TRUE(service.show_panel(app));
  // Retina at (1920, 0): logical right edge 960 + 1440 = 2400, bottom 900.
  EXPECT_EQ(panel().position, (Point{(2400 - 56 - 16) * 2.0, (900 - 56 - 96) * 2.0}));
  // 56 logical pixels at scale 2. Unlike the bare placement function, the service also sets the
  // size.
  EXPECT_EQ(panel().size, (Size{112, 112}));

  // Without a main window the panel stays on its own monitor (now the retina one).
  shell.remove_window("main");
  logs.sink().clear();
  // Expanding first makes the next show change both size and position, so the checks below cannot
  // pass on leftovers from the first show.
  ASSERT_TRUE(service.set_panel_expanded(app, true));
  ASSERT_TRUE(service.show_panel(app));
  EXPECT_EQ(panel().size, (Size{112, 112}));
  EXPECT_EQ(panel().position, (Point{(2400 - 56 - 16) * 2.0, (900 - 56 - 96) * 2.0}));
  // The log line tells the two paths apart, as both lead to the same coordinates here.
  EXPECT_TRUE(logs->contains(LogLevel::Info, "[ASK PEXALO PANEL] Positioning at right edge, expanded=false"));
  EXPECT_FALSE(logs->contains(LogLevel::Info, "[ASK PEXALO PANEL] Positioning on source monitor, expanded=false"));
}

TEST_F(AskPanelService, AFailingStepLeavesWhatTheStepsBeforeItDid) {
  // Puts the panel at (1504, 384) and expanded, so a later move or a cleared flag is visible.
  ASSERT_TRUE(service.set_panel_expanded(app, true));
  const auto shows = shell.events_named(kShowAskPanelEvent).size();

  // Show failing at the size step: moved for the bubble, not resized, not shown, still expanded.
  shell.fail("set_window_size", "configure refused", 1);
  // Show moves, then resizes, and only afterwards clears the expanded flag, shows the window and
  // emits. There is no rollback, so a failure at the resize leaves the new position with the old
  // size.
  EXPECT_EQ(service.show_panel(app).error(), "Failed to set panel size: configure refused");
  EXPECT_EQ(panel().position, (Point{1848, 928}));
  EXPECT_EQ(panel().size, (Size{400, 600}));
  EXPECT_FALSE(panel().visible);
  EXPECT_TRUE(service.is_panel_expanded());
  EXPECT_EQ(shell.events_named(kShowAskPanelEvent).size(), shows);

  // Collapse failing at the resize: moved, flag and size unchanged, no event.
  const auto resizes = shell.events_named(kSetAskPanelExpandedEvent).size();
  shell.fail("set_window_size", "configure refused", 1);
  EXPECT_EQ(service.set_panel_expanded(app, false).error(), "Failed to resize panel: configure refused");
  EXPECT_EQ(panel().position, (Point{1848, 928}));
  EXPECT_EQ(panel().size, (Size{400, 600}));
  EXPECT_TRUE(service.is_panel_expanded());
  EXPECT_EQ(shell.events_named(kSetAskPanelExpandedEvent).size(), resizes);

  struct Case {
    const char* name;
    const char* op;
    std::function<AskPanelResult()> run;
    const char* error;
  };
  // Each row makes one shell operation fail once and expects the prefix belonging to that step. In
  // the last row, falling back to the panel's own monitor would succeed, so the error proves that
  // a failed query for the main window's monitor stops the show.
  const Case cases[] = {
      {"show", "show_window", [&] { return service.show_panel(app); }, "Failed to show panel: x"},
      {"hide", "hide_window", [&] { return service.hide_panel(app); }, "Failed to hide panel: x"},
      {"place", "set_window_position", [&] { return service.set_panel_expanded(app, true); },
       "Failed to set position: x"},
      {"toggle", "is_window_visible", [&] { return service.toggle_panel(app); }, "Failed to check visibility: x"},
      {"monitor of main", "current_monitor", [&] { return service.show_panel(app); },
       "Failed to get current monitor: x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell.fail(c.op, "x", 1);
    EXPECT_EQ(c.run().error(), c.error);
  }
  // The emission's failure is not the show's.
  shell.fail("emit_all", "webview gone", 1);
  EXPECT_TRUE(service.show_panel(app));
}

TEST_F(AskPanelService, WithoutThePanelWindow) {
  shell.remove_window("ask-pexalo-panel");
  // A missing window reads as not visible rather than as an error, unlike the operations below.
  EXPECT_EQ(service.is_panel_visible(app), false);
  for (auto result : {service.hide_panel(app), service.set_panel_expanded(app, true),
                      service.position_panel_right_edge(app, false), service.show_panel(app),
                      service.toggle_panel(app)}) {
    EXPECT_EQ(result.error(), "Ask Pexalo panel window not found");
  }
  // The failed expand must not have set the flag.
  EXPECT_FALSE(service.is_panel_expanded());
  shell.set_monitors({});
  // With the window back, the missing monitor is the remaining obstacle, which gives the other
  // error.
  shell.add_window("ask-pexalo-panel");
  EXPECT_EQ(service.position_panel_right_edge(app, false).error(), "No monitor found");
}

TEST_F(AskPanelService, ReadySignalIsOneLineEachTime) {
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(service.panel_react_ready());
  // Counts info lines from every target, so the signal must log nothing besides its own line, and
  // repeats are not merged.
  EXPECT_EQ(logs->messages(LogLevel::Info).size(), 3u);
  EXPECT_TRUE(logs->contains(LogLevel::Info, "[ASK PEXALO PANEL] React component signalled ready"));
}

}  // namespace
}  // namespace pexalo
