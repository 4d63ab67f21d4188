/*
 * Checks the system tray against the fixture's shell: which entries the menu holds for a given
 * state and language, and what a click does to recordings, windows and the exit of the process.
 * The menu tests call the builders directly; the others construct a SystemTray, create the icon or
 * install the event handler as the case needs, and then click through the shell. Work set off by a
 * click may finish later, so a test waits for a record entry, a log line or a state before it
 * asserts. Stubbed services write to the shared record, whose order shows the order of the steps.
 */
#include "desktop/tray.hpp"

#include <gtest/gtest.h>

#include <array>

#include "app/locale.hpp"
#include "base/log.hpp"
#include "desktop/tray_menu.hpp"
#include "desktop_fixture.hpp"
#include "services/signin/auth_service.hpp"

namespace pexalo::desktop_test {
namespace {

// Flat copy of a menu entry. The defaulted equality lets a whole menu be compared at once, so ids,
// labels, enabled flags and their order all count.
struct Item {
  std::string id;
  std::string label;
  bool enabled;
  bool operator==(const Item&) const = default;
};

// A separator becomes the fixed entry "---" whatever its own id and label hold, so an expected
// list can state its place without depending on those fields.
std::vector<Item> items(const TrayMenu& menu) {
  std::vector<Item> out;
  for (const auto& i : menu.items) out.push_back(i.separator ? Item{"---", "", true} : Item{i.id, i.label, i.enabled});
  return out;
}

TEST(TrayMenuTest, MenuPerStateAndLocale) {
  const Item sep{"---", "", true};
  struct Case {
    TrayMenuState state;
    std::string locale;
    std::vector<Item> expected;
  };
  // The flags are signed in, recording, and a third that greys out the start item: {true, false,
  // true} keeps take_notes in the menu but disabled, while {true, true, true} leaves
  // finalize_meeting enabled. When signed in, recording swaps one item for the other and also
  // moves it: finalize_meeting stands before show, take_notes after it.
  const std::vector<Case> cases = {
      {{false, false, false}, "en-US", {{"show", "Open Pexalo", true}, sep, {"quit", "Quit Completely", true}}},
      // Signed out while recording: no way to finalise from the tray.
      {{false, true, true}, "en-US", {{"show", "Open Pexalo", true}, sep, {"quit", "Quit Completely", true}}},
      {{true, false, false},
       "en-US",
       {{"show", "Open Pexalo", true}, {"take_notes", "Start Note Taking", true}, sep, {"quit", "Quit Completely", true}}},
      {{true, false, true},
       "en-US",
       {{"show", "Open Pexalo", true}, {"take_notes", "Start Note Taking", false}, sep, {"quit", "Quit Completely", true}}},
      {{true, true, true},
       "en-US",
       {{"finalize_meeting", "Finalize Meeting", true}, {"show", "Open Pexalo", true}, sep, {"quit", "Quit Completely", true}}},
      {{true, false, false},
       "sv-SE",
       {{"show", "Öppna Pexalo", true}, {"take_notes", "Starta Anteckningar", true}, sep, {"quit", "Avsluta Helt", true}}},
      {{true, true, false},
       "es-ES",
       {{"finalize_meeting", "Finalizar reunión", true}, {"show", "Abrir Pexalo", true}, sep,
        {"quit", "Salir completamente", true}}},
      {{false, false, false}, "da-DK", {{"show", "Åbn Pexalo", true}, sep, {"quit", "Afslut Fuldstændigt", true}}},
      {{true, true, false},
       "sk-SK",
       {{"finalize_meeting", "Dokončiť Stretnutie", true}, {"show", "Otvoriť Pexalo", true}, sep,
        {"quit", "Ukončiť Úplne", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale + " signed_in=" + std::to_string(c.state.signed_in) +
                 " recording=" + std::to_string(c.state.recording));
    EXPECT_EQ(items(build_tray_menu_in_locale(c.state, c.locale)), c.expected);
  }
}

TEST(TrayMenuTest, AMissingTextShowsItsKey) {
  // The lookup answers the quit text with its own key and all other texts with "x". Quit is the
  // last entry, so back() finds it, and the builder has to pass the key through as the label.
  const TrayMenu menu = build_tray_menu({true, false, false}, [](std::string_view key) {
    return key == "system_tray.quit_completely" ? std::string(key) : std::string("x");
  });
  EXPECT_EQ(menu.items.back().label, "system_tray.quit_completely");
}

class TrayTest : public DesktopFixture {
 protected:
  // Stores a token with an empty user object through an auth service kept in the fixture's
  // directory. Tests that expect take_notes or finalize_meeting call this first, because a
  // signed-out menu holds neither. A failed ASSERT here returns from this helper only and marks
  // the test as failed.
  void sign_in() {
    app.container->auth_service = std::make_shared<AuthService>(
        app.stores, dir.path() / "pexalo_auth.json", nullptr, [] { return std::string("http://localhost:8000"); });
    StoredAuthData record;
    record.user_token = "token";
    record.user_data = nlohmann::json::object();
    ASSERT_TRUE(app.container->auth_service->store_auth_data(record));
  }
  // Gives an empty list when the shell has no menu, so a missing menu fails a comparison with the
  // expected ids rather than crashing.
  std::vector<std::string> menu_ids() {
    std::vector<std::string> out;
    if (auto m = shell.tray_menu()) {
      for (auto& i : m->items) out.push_back(i.separator ? "---" : i.id);
    }
    return out;
  }
};

TEST_F(TrayTest, RapidRefreshesFromManyThreadsEndWithTheLastState) {
  sign_in();
  SystemTray tray(app, services);
  ASSERT_TRUE(tray.create_system_tray());
  std::vector<std::thread> threads;
  // Four threads ask for 25 refreshes each, 100 in all. Adding t to i shifts the parity, so thread
  // 0 starts with recording on and thread 1 with it off, and the requests disagree. Nothing is
  // asserted about the menus in between.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        set_recording((i + t) % 2 == 0);
        (void)tray.update_system_tray_menu();
      }
    });
  }
  // The joins come first so that the state set next is really the last one written; a thread still
  // running could flip it again.
  for (auto& t : threads) t.join();
  set_recording(true);
  ASSERT_TRUE(tray.update_system_tray_menu());
  // A successful refresh call does not yet mean that the menu is in place. The main-thread work is
  // drained before the ids are read.
  shell.drain_main();
  EXPECT_EQ(menu_ids(), (std::vector<std::string>{"finalize_meeting", "show", "---", "quit"}));
  set_recording(false);
  ASSERT_TRUE(tray.update_system_tray_menu());
  shell.drain_main();
  EXPECT_EQ(menu_ids(), (std::vector<std::string>{"show", "take_notes", "---", "quit"}));
}

// Without create_system_tray the refresh still reports success, yet no menu may appear even after
// the main-thread work is drained. A refresh alone does not bring a tray into being.
TEST_F(TrayTest, RefreshBeforeTheIconExistsIsDropped) {
  SystemTray tray(app, services);
  ASSERT_TRUE(tray.update_system_tray_menu());
  shell.drain_main();
  EXPECT_FALSE(shell.tray_menu());
}

TEST_F(TrayTest, TheIconIsTheWhiteMarkAndATrayTheShellRefusesFailsStartUp) {
  {
    SystemTray tray(app, services);
    ASSERT_TRUE(tray.create_system_tray());
    auto icon = shell.tray_icon();
    ASSERT_TRUE(icon);
    ASSERT_EQ(icon->width, 64u);
    ASSERT_EQ(icon->height, 64u);
    // White wherever it shows, drawn by the alpha channel within columns 12-51 and rows 4-59.
    uint32_t left = 64, right = 0, top = 64, bottom = 0;
    // Pixels lie row by row with four bytes each and alpha last: column 31 of row 32 starts at
    // byte (32 * 64 + 31) * 4 = 8316 and has its alpha at 8319. The minima start at 64 and the
    // maxima at 0, so visible pixels alone decide the bounds.
    for (uint32_t y = 0; y < 64; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        const uint8_t* p = &icon->rgba[(y * 64 + x) * 4];
        if (p[3] == 0) continue;
        // The AND of the three colour bytes is 0xFF only if each of them is 0xFF, so one
        // comparison checks for pure white.
        ASSERT_EQ(p[0] & p[1] & p[2], 0xFF) << x << "," << y;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    EXPECT_EQ((std::array{left, right, top, bottom}), (std::array{12u, 51u, 4u, 59u}));
    EXPECT_EQ(icon->rgba[(32 * 64 + 31) * 4 + 3], 0xFF) << "the middle bar is opaque";
  }
  struct Row {
    const char* operation;
    const char* display;
  };
  // The same reason from the shell comes out under two prefixes: a refused icon is an image error,
  // a refused menu a tray error.
  for (const Row& row : {Row{"set_tray_icon", "Image processing error: Failed to load tray icon: no folder"},
                         Row{"set_tray_menu", "System tray error: Failed to build system tray: no folder"}}) {
    SCOPED_TRACE(row.operation);
    // Without this the second row would run with both operations failing and could not show which
    // one gave the error.
    shell.clear_failures();
    shell.fail(row.operation, "no folder");
    SystemTray tray(app, services);
    auto r = tray.create_system_tray();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), row.display);
  }
}

TEST_F(TrayTest, ShowingTheMainWindowMakesItAgainWhenItIsGone) {
  SystemTray tray(app, services);
  shell.remove_window("main");
  // The log is cleared after the removal, so the first call checked below is the tray's own: the
  // window has to be created before it can be shown and focused.
  shell.clear_calls();
  tray.show_and_focus_main_window();
  ASSERT_TRUE(shell.window("main"));
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_TRUE(shell.window("main")->focused);
  EXPECT_EQ(shell.activation_policy(), ActivationPolicy::Regular);
  EXPECT_EQ(shell.calls().front(), "create_window main");

  // A window that cannot be made is dropped without a word.
  shell.remove_window("main");
  shell.fail("create_window", "no display");
  ScopedLogCapture logs;
  tray.show_and_focus_main_window();
  EXPECT_FALSE(shell.window("main"));
  EXPECT_TRUE(logs->messages(LogLevel::Error).empty());
}

TEST_F(TrayTest, ConfirmedQuitDuringARecordingFinalizesBeforeExitingWithZero) {
  set_recording(true);
  services.recording.keep_unsent_audio = [this] { record.add("keep"); };
  // The stub clears the recording flag as part of the stop, so the state agrees with its success
  // by the time the quit goes on. Keeping the unsent audio is recorded before it, and thus does
  // not depend on how the stop ends.
  services.recording.stop_recording = [this]() -> std::expected<void, std::string> {
    record.add("stop");
    set_recording(false);
    return {};
  };
  SystemTray tray(app, services);
  tray.setup_tray_event_handler();
  // Set before the click, because the click is what brings up the dialog that reads it.
  shell.set_dialog_answer(true);
  shell.click_tray("quit");
  ASSERT_TRUE(record.wait_for("terminate 0"));
  // The audio not at the service yet is on disk before the network gets its bounded time.
  EXPECT_EQ(record.calls(), (std::vector<std::string>{"keep", "stop", "terminate 0"}));
  // The main window was brought forward for the dialog.
  EXPECT_TRUE(shell.window("main")->visible);
}

TEST_F(TrayTest, ConfirmedQuitWhoseStopHangsExitsAfterEightSeconds) {
  set_recording(true);
  // The stop runs on a detached thread that outlives the timed-out wait: it holds only what it
  // owns, and the test waits for it to end before its locals go away.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  services.recording.stop_recording = [release, finished]() -> std::expected<void, std::string> {
    while (!*release) std::this_thread::sleep_for(1ms);
    *finished = true;
    return {};
  };
  SystemTray tray(app, services);
  tray.setup_tray_event_handler();
  shell.click_tray("quit");
  // The clock may move only once the quit is waiting on it. Advanced earlier, the wait would begin
  // at the later time and the 8100 ms below would not reach its end.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(7900ms);
  // A short real pause lets an exit that comes too early be recorded; otherwise the check below
  // could pass just by running first. At 7900 ms the limit of eight seconds is not reached, and
  // 200 ms more passes it.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(record.has("terminate 0"));
  clock.advance(200ms);
  EXPECT_TRUE(record.wait_for("terminate 0"));
  *release = true;
  EXPECT_TRUE(eventually([&] { return finished->load(); }));
}

TEST_F(TrayTest, CancelledQuitKeepsRunning) {
  set_recording(true);
  services.recording.stop_recording = [this]() -> std::expected<void, std::string> {
    record.add("stop");
    return {};
  };
  SystemTray tray(app, services);
  tray.setup_tray_event_handler();
  shell.set_dialog_answer(false);
  ScopedLogCapture logs;
  shell.click_tray("quit");
  // The log line marks the point where the cancel has been handled. Only after it does an empty
  // record show that neither the stop nor the exit was run.
  ASSERT_TRUE(eventually([&] {
    return logs->contains(LogLevel::Info, "User cancelled quit - hiding window and returning to system tray");
  }));
  EXPECT_TRUE(record.calls().empty());
}

TEST_F(TrayTest, UnknownItemIdsDoNothing) {
  SystemTray tray(app, services);
  tray.setup_tray_event_handler();
  ScopedLogCapture logs;
  // Near misses of real ids: a capital letter, a trailing space and an extra underscore, plus the
  // empty id. Matching is exact, and an unmatched id leaves not even a log record.
  for (const char* id : {"Quit", "quit ", "show_", ""}) shell.click_tray(id);
  EXPECT_TRUE(logs->records().empty());
}

TEST_F(TrayTest, FinalizeRefreshesOverlayAndTrayOnlyAfterASuccessfulStop) {
  sign_in();
  set_recording(true);
  bool fail = true;
  services.recording.stop_recording = [&]() -> std::expected<void, std::string> {
    if (fail) return std::unexpected(std::string("Recording error: No recording in progress"));
    set_recording(false);
    return {};
  };
  SystemTray tray(app, services);
  ASSERT_TRUE(tray.create_system_tray());
  tray.setup_tray_event_handler();
  ScopedLogCapture logs;
  // Creating the tray sets a menu too. Clearing the log here makes the single set_tray_menu
  // counted later stand for the refresh after the successful stop.
  shell.clear_calls();
  shell.click_tray("finalize_meeting");
  ASSERT_TRUE(eventually([&] {
    return logs->contains(LogLevel::Error, "Failed to finalize meeting from system tray: Recording error: No recording in progress");
  }));
  EXPECT_EQ(count_calls("hide_window overlay"), 0u);

  // Changed only after the first failure has been logged, so the stub is no longer reading the
  // flag for that click.
  fail = false;
  shell.click_tray("finalize_meeting");
  ASSERT_TRUE(eventually([&] { return logs->contains(LogLevel::Info, "Successfully finalized meeting from system tray"); }));
  ASSERT_TRUE(eventually([&] { return count_calls("hide_window overlay") == 1u; }));
  ASSERT_TRUE(eventually([&] { return count_calls("set_tray_menu") == 1u; }));
  EXPECT_EQ(menu_ids(), (std::vector<std::string>{"show", "take_notes", "---", "quit"}));
}

TEST_F(TrayTest, StartFromTheTrayRunsTheSetUpAndRefreshesOnlyOnSuccess) {
  sign_in();
  bool fail = true;
  services.recording.start_recording = [&]() -> std::expected<void, std::string> {
    if (fail) return std::unexpected(std::string("Recording error: Failed to start recording: busy"));
    set_recording(true);
    return {};
  };
  // Fails on purpose: by then the recording has started, so the menu must still turn to
  // finalize_meeting and the failure is just logged. The source text is recorded to show that the
  // set-up was told where the start came from.
  services.recording.post_recording_setup = [this](std::string_view source) -> std::expected<void, std::string> {
    record.add("setup " + std::string(source));
    return std::unexpected(std::string("setup failed"));
  };
  SystemTray tray(app, services);
  ASSERT_TRUE(tray.create_system_tray());
  tray.setup_tray_event_handler();
  ScopedLogCapture logs;
  shell.click_tray("take_notes");
  ASSERT_TRUE(eventually([&] {
    return logs->contains(LogLevel::Error,
                          "Failed to start recording from system tray: Recording error: Failed to start recording: busy");
  }));
  // A start that was refused must not reach the set-up, since there is no recording to set up for.
  EXPECT_FALSE(record.has("setup system tray"));

  fail = false;
  shell.click_tray("take_notes");
  ASSERT_TRUE(record.wait_for("setup system tray"));
  // The set-up failed, and the tray is refreshed all the same.
  ASSERT_TRUE(eventually([&] { return menu_ids() == std::vector<std::string>{"finalize_meeting", "show", "---", "quit"}; }));
  EXPECT_TRUE(logs->contains(LogLevel::Error, "Failed to complete post-recording setup: setup failed"));
}

TEST_F(TrayTest, LeftClickStepsThePanelOrBringsTheMainWindowForward) {
  std::atomic<bool> visible{false};
  std::atomic<bool> expanded{false};
  services.ask_panel.is_visible = [&]() -> std::expected<bool, std::string> { return visible; };
  services.ask_panel.is_expanded = [&]() -> std::expected<bool, std::string> { return expanded; };
  // Showing leaves the expanded flag alone while hiding clears both, so a panel that was hidden
  // comes back collapsed and the tray has to expand it itself. The flags are atomic because a
  // click may be handled on another thread.
  services.ask_panel.show = [&]() -> std::expected<void, std::string> {
    visible = true;
    return {};
  };
  services.ask_panel.set_expanded = [&](bool e) -> std::expected<void, std::string> {
    expanded = e;
    return {};
  };
  services.ask_panel.hide = [&]() -> std::expected<void, std::string> {
    visible = false;
    expanded = false;
    return {};
  };
  SystemTray tray(app, services);
  tray.setup_tray_event_handler();

  // Not allowed (the panel is restricted at start): the main window comes forward.
  shell.click_tray_secondary();
  ASSERT_TRUE(eventually([&] { return shell.window("main")->focused; }));
  EXPECT_FALSE(visible);

  app.container->state->authenticated->store(true);
  app.container->state->ask_panel_restricted->store(false);
  // One click takes a hidden panel straight to shown and expanded, the next hides it, and the
  // third opens it again. Each pair is awaited before the next click, which would otherwise decide
  // on a state still being changed.
  const std::vector<std::pair<bool, bool>> steps = {{true, true}, {false, false}, {true, true}};
  for (auto [v, e] : steps) {
    shell.click_tray_secondary();
    ASSERT_TRUE(eventually([&] { return visible == v && expanded == e; }));
  }
  EXPECT_FALSE(shell.window("main")->visible);  // hidden by the first allowed click
  // A collapsed panel is expanded by one click.
  expanded = false;
  shell.click_tray_secondary();
  ASSERT_TRUE(eventually([&] { return visible && expanded; }));
}

}  // namespace
}  // namespace pexalo::desktop_test
