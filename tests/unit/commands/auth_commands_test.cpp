/*
 * Runs the sign-in commands through the dispatcher and checks their answers along with the traces
 * they leave in fakes, logs and stored data. Two states are kept apart: the stored record, which
 * answers the queries, and the in-memory flag, which login completion sets and logout clears. The
 * usual path is to store a record, complete the login, log out, and finally clear the record.
 * Failures along that path are forced through the fakes or by making the data folder unwritable.
 */
#include "commands/auth.hpp"

#include <gtest/gtest.h>

#include "app/api_config.hpp"
#include "base/log.hpp"
#include "command_fixture.hpp"
#include "platform/fake/fake_mic_detector.hpp"
#include "platform/fake/fake_url_opener.hpp"
#include "services/detection/mic_monitor_service.hpp"
#include "services/signin/auth_service.hpp"
#include "support/loopback_server.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using testing_support::CommandFixture;

// Adds a real AuthService, a fake browser opener and log capture to the shared command fixture.
// The service works on the fixture's own stores, so tests can prepare a record directly and then
// look at it through the commands.
class AuthCommandsTest : public CommandFixture {
 protected:
  AuthCommandsTest() {
    EXPECT_TRUE(register_auth_commands(dispatcher).has_value());
    app.url_opener = &opener;
    app.container->auth_service = AuthService::create(app);
  }

  // Dereferences the pointer, so it must not be used once a test has reset the service.
  AuthService& auth() { return *app.container->auth_service; }
  // Reads the in-memory flag, which can differ from what the is_authenticated command answers from
  // the record.
  bool flag() const { return app.container->state->authenticated->load(); }

  // Writes a signed-in record without the autostart marker and leaves the flag off, as before a
  // login completion. The ASSERT leaves only this helper on failure, not the calling test.
  void sign_in() { ASSERT_TRUE(auth().store_auth_data({"desk", "user-tok", json{{"id", 1}}, std::nullopt})); }

  FakeUrlOpener opener;
  ScopedLogCapture logs;
};

// ---------------------------------------------------------------------------------------------
// open_browser

TEST_F(AuthCommandsTest, OpenBrowserRefusesEveryOtherSchemeWithoutStartingAnything) {
  // The list mixes foreign schemes, option-like text, near misses such as "httpx", a leading space
  // and embedded control characters. The explicit length 19 keeps the NUL after the 18 visible
  // characters and drops the "x" behind it.
  for (const std::string& url : std::vector<std::string>{
           "file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "ftp://host/x", "xdg-open:x",
        "--help", "-e https://a.example", "", "https//no-colon.example", "httpx://a.example", " https://a.example",
        "https://a.example/\nsecond-line", std::string("https://a.example/\0x", 19), "data:text/html,<b>x</b>"}) {
    SCOPED_TRACE(url);
    auto r = call("open_browser", {{"url", url}});
    ASSERT_FALSE(r.has_value());
    // One fixed text serves all cases, so the refused address is not repeated to the caller.
    EXPECT_EQ(r.error(), "Failed to open browser: only http, https and mailto addresses can be opened");
  }
  EXPECT_TRUE(opener.opened().empty());
}

TEST_F(AuthCommandsTest, OpenBrowserHandsTheWholeAddressOverAndLogsItWithoutQuery) {
  struct Case {
    const char* url;
    const char* logged;
  } cases[] = {
      {"https://app.example/auth/desktop?code=secret%2Btoken#x", "https://app.example/auth/desktop"},
      {"http://127.0.0.1:3118/a#frag?not-a-query", "http://127.0.0.1:3118/a"},
      {"HTTPS://App.Example/path", "HTTPS://App.Example/path"},
      {"mailto:help@pexalo.example?subject=Hi there", "mailto:help@pexalo.example"},
  };
  // The log stops at the first "?" or "#", whichever comes first: "/a#frag?not-a-query" is logged
  // as "/a". The opener still gets the whole address, with its letter case and the space in the
  // mail subject unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Emptied on each round so that the comparison below sees exactly one info line.
    logs.sink().clear();
    auto r = call("open_browser", {{"url", c.url}});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, json(nullptr));
    EXPECT_EQ(opener.opened().back(), c.url);
    EXPECT_EQ(logs->messages(LogLevel::Info), std::vector<std::string>{std::string("Opening browser with URL: ") + c.logged});
  }
  for (const auto& r : logs.sink().records()) EXPECT_EQ(r.message.find("secret"), std::string::npos);
}

TEST_F(AuthCommandsTest, OpenBrowserReportsALauncherFailureAndAMissingArgument) {
  opener.fail("cannot start xdg-open: No such file or directory");
  auto failed = call("open_browser", {{"url", "https://a.example/"}});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Failed to open browser: cannot start xdg-open: No such file or directory");
  // The failure goes back to the caller and is not logged as an error as well.
  EXPECT_TRUE(logs->messages(LogLevel::Error).empty());

  auto missing = call("open_browser", {{"address", "https://a.example/"}});
  ASSERT_FALSE(missing.has_value());
  // rfind with position 0 can match only at the start, so this is a prefix check that leaves the
  // rest of the text open.
  EXPECT_EQ(missing.error().rfind("invalid args `url` for command `open_browser`", 0), 0u) << missing.error();
}

TEST_F(AuthCommandsTest, WebAppBaseUrlFollowsTheCurrentAddress) {
  // The address is shared by the whole process, so it is put back at the end for the tests that
  // follow.
  const auto before = get_web_app_url();
  set_web_app_url("http://localhost:3118");
  EXPECT_EQ(call("get_web_app_base_url").value(), json("http://localhost:3118"));
  set_web_app_url("https://app.staging.pexalo.example");
  EXPECT_EQ(call("get_web_app_base_url").value(), json("https://app.staging.pexalo.example"));
  set_web_app_url(before);
}

TEST_F(AuthCommandsTest, SignInFlowCommandsRejectWithTheServiceText) {
  auto status = call("check_auth_status");
  ASSERT_FALSE(status.has_value());
  // With no record stored, the service's message arrives with its category in front.
  EXPECT_EQ(status.error(), "Authentication error: No auth token available");
}

// ---------------------------------------------------------------------------------------------
// Sign-in state

TEST_F(AuthCommandsTest, StateQueriesAnswerFromTheStoredRecord) {
  EXPECT_EQ(call("is_authenticated").value(), json(false));
  EXPECT_EQ(call("get_stored_auth").value(), json(nullptr));
  EXPECT_EQ(call("has_autostart_been_enabled_for_user").value(), json(false));

  // A record with only its first field set is a sign-in that has begun but has no user token, so
  // both queries must treat it as signed out.
  ASSERT_TRUE(auth().store_auth_data({"desk", std::nullopt, std::nullopt, std::nullopt}));  // pending
  EXPECT_EQ(call("is_authenticated").value(), json(false));
  EXPECT_EQ(call("get_stored_auth").value(), json(nullptr));

  ASSERT_TRUE(auth().store_auth_data({"desk", "user-tok", json{{"id", 1}}, true}));
  EXPECT_EQ(call("is_authenticated").value(), json(true));
  // The answer is a two-element array, token first and user data second.
  EXPECT_EQ(call("get_stored_auth").value(), json::parse(R"(["user-tok",{"id":1}])"));
  EXPECT_EQ(call("has_autostart_been_enabled_for_user").value(), json(true));
  EXPECT_FALSE(flag());  // the queries never touch the in-memory flag
}

TEST_F(AuthCommandsTest, LoginCompletionTurnsLaunchAtLoginOnOnceAndMarksTheRecord) {
  sign_in();
  ASSERT_EQ(call("handle_login_completion").value(), json(nullptr));
  EXPECT_TRUE(flag());
  EXPECT_EQ(autostart.calls(), std::vector<std::string>{"enable"});
  EXPECT_TRUE(autostart.enabled());
  // The preference is read from the settings file, so the change must have been saved and not
  // merely held in memory.
  EXPECT_EQ(settings_on_disk()["autostart_enabled"], true);
  EXPECT_TRUE(auth().has_autostart_been_enabled_for_user());
  // Setting the marker rewrites the record, and the user token must survive that.
  EXPECT_EQ(auth().load_auth_data()->user_token, "user-tok");
  EXPECT_EQ(hooks.calls(), std::vector<std::string>{"update_system_tray_menu_on_auth_change"});
  // The whole list is compared, which fixes the order too: the preference is saved after autostart
  // was enabled, and the closing line comes last.
  EXPECT_EQ(logs->messages(LogLevel::Info),
            (std::vector<std::string>{"Handling login completion - deferring mic monitoring until permissions granted",
                                      "First successful login detected - enabling autostart",
                                      "Autostart enabled successfully on first login", "Saved autostart preference: true",
                                      "Login completion handled - mic monitoring will start after permission check"}));

  // The user turns launch at login off; a later completion of the same record leaves it off.
  autostart.set_enabled(false);
  logs.sink().clear();
  ASSERT_EQ(call("handle_login_completion").value(), json(nullptr));
  // Still the single call from the first login. The marker in the record decides, not the present
  // autostart state, so the user's choice to turn it off holds.
  EXPECT_EQ(autostart.calls(), std::vector<std::string>{"enable"});
  EXPECT_FALSE(autostart.enabled());
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Autostart already enabled for this user - skipping"));
}

TEST_F(AuthCommandsTest, LoginCompletionWhoseLaunchAtLoginFailsWritesNeitherPreferenceNorMarker) {
  sign_in();
  // This failure stays until clear_failures(), unlike the shell failures that are given a count.
  autostart.fail("enable", "entry not writable");
  ASSERT_EQ(call("handle_login_completion").value(), json(nullptr));
  EXPECT_TRUE(flag());
  EXPECT_TRUE(logs->contains(LogLevel::Error, "Failed to enable autostart on first login: entry not writable"));
  // Saving the preference or the marker here would record a success that never happened, and the
  // marker would also block the retry below.
  EXPECT_FALSE(settings_on_disk().contains("autostart_enabled"));
  EXPECT_FALSE(auth().has_autostart_been_enabled_for_user());
  // A failed autostart does not stop the tray refresh.
  EXPECT_EQ(hooks.calls(), std::vector<std::string>{"update_system_tray_menu_on_auth_change"});

  // The next completion tries again.
  autostart.clear_failures();
  ASSERT_EQ(call("handle_login_completion").value(), json(nullptr));
  EXPECT_TRUE(auth().has_autostart_been_enabled_for_user());
}

TEST_F(AuthCommandsTest, LoginCompletionWithoutSignedInRecordLeavesTheFlagOff) {
  // No record: launch at login is still turned on and marked, but nobody is signed in.
  ASSERT_EQ(call("handle_login_completion").value(), json(nullptr));
  EXPECT_FALSE(flag());
  EXPECT_TRUE(logs->contains(LogLevel::Warn, "Login completion reported without a signed-in record - not marking signed in"));
  // The marker is kept in a record of its own with no tokens, which is why the queries still
  // answer signed out.
  EXPECT_EQ(auth().load_auth_data().value(), (StoredAuthData{std::nullopt, std::nullopt, std::nullopt, true}));
  EXPECT_EQ(call("is_authenticated").value(), json(false));

  // A pending record is not signed in either.
  ASSERT_TRUE(auth().store_auth_data({"desk", std::nullopt, std::nullopt, std::nullopt}));
  ASSERT_EQ(call("handle_login_completion").value(), json(nullptr));
  EXPECT_FALSE(flag());
}

TEST_F(AuthCommandsTest, LoginCompletionResolvesWhenEveryStepAfterTheFlagFails) {
  sign_in();
  // Loading first matters: opening the store after the folder is broken would fail for a different
  // reason than the save under test.
  ASSERT_TRUE(auth().load_auth_data().has_value());  // the store is open; now nothing can be written
  break_data_dir();
  autostart.fail("enable", "no");
  ASSERT_EQ(call("handle_login_completion").value(), json(nullptr));
  EXPECT_TRUE(flag());
  autostart.clear_failures();
  // The first completion failed at enabling and never reached the marker. With enabling working
  // again, this one gets as far as saving the marker, and that is the step that fails.
  ASSERT_EQ(call("handle_login_completion").value(), json(nullptr));
  EXPECT_TRUE(flag());
  const auto errors = logs->messages(LogLevel::Error);
  ASSERT_FALSE(errors.empty());
  // Only the start is compared, because the tail holds the cause of the failed save.
  EXPECT_EQ(errors.back().rfind("Failed to mark autostart as enabled: Authentication error: Failed to save store: ", 0), 0u)
      << errors.back();
  // Gives the folder back before the fixture is torn down.
  restore_data_dir();
}

TEST_F(AuthCommandsTest, EachSignInStepLogsItsOwnLineWhenTheTrayCannotBeRefreshed) {
  sign_in();
  hooks.fail("update_system_tray_menu_on_auth_change", "System tray error: closed");
  // The rows follow the life of a sign-in, and the tray failure stays active for all three. Each
  // command still answers null, so a stale tray menu never makes signing in or out fail.
  const std::pair<const char*, const char*> rows[] = {
      {"handle_login_completion", "Failed to update system tray menu after login: System tray error: closed"},
      {"handle_logout", "Failed to update system tray menu after logout: System tray error: closed"},
      {"clear_auth", "Failed to update system tray menu after clearing auth: System tray error: closed"},
  };
  for (const auto& [command, line] : rows) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command).value(), json(nullptr));
    EXPECT_TRUE(logs->contains(LogLevel::Error, line));
  }
}

TEST_F(AuthCommandsTest, LogoutClearsTheFlagTellsTheAskPanelAndKeepsTheRecordUntilClearAuth) {
  shell.add_window("ask-pexalo-panel");
  sign_in();
  ASSERT_EQ(call("handle_login_completion").value(), json(nullptr));
  ASSERT_TRUE(flag());
  // Drops the tray refresh made by the login, so that only the logout's hooks are compared.
  hooks.clear();

  // A monitor built on a fake detector is put in the slot, so that finding it empty after logout
  // means something.
  auto detectors = std::make_shared<FakeMicDetectorControl>();
  *app.container->state->mic_monitor->write() =
      std::make_shared<MicMonitorService>(app, detectors->factory()().value());

  ASSERT_EQ(call("handle_logout").value(), json(nullptr));
  EXPECT_FALSE(flag());
  EXPECT_EQ(*app.container->state->mic_monitor->read(), nullptr);  // meeting detection stopped and taken out
  // The panel is hidden before the tray is refreshed.
  EXPECT_EQ(hooks.calls(), (std::vector<std::string>{"hide_ask_panel", "update_system_tray_menu_on_auth_change"}));
  const auto events = shell.events_named("auth-state-changed");
  ASSERT_EQ(events.size(), 1u);
  // No target means the event is broadcast to all windows, not addressed to the panel alone.
  EXPECT_EQ(events[0].target, std::nullopt);
  EXPECT_EQ(events[0].payload, json(nullptr));
  EXPECT_TRUE(logs->contains(LogLevel::Info,
                             "Handling logout - stopping mic monitoring service (preserving user preference)"));

  // Signing out leaves the record signed in ...
  EXPECT_EQ(call("is_authenticated").value(), json(true));
  EXPECT_EQ(call("get_stored_auth").value(), json::parse(R"(["user-tok",{"id":1}])"));
  // ... until clear_auth deletes it.
  hooks.clear();
  ASSERT_EQ(call("clear_auth").value(), json(nullptr));
  EXPECT_EQ(hooks.calls(), std::vector<std::string>{"update_system_tray_menu_on_auth_change"});
  EXPECT_EQ(call("is_authenticated").value(), json(false));
  EXPECT_EQ(call("get_stored_auth").value(), json(nullptr));
  // The marker lives in the record and goes with it, so the next completed login turns autostart
  // on again.
  EXPECT_FALSE(call("has_autostart_been_enabled_for_user").value().get<bool>());
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Clearing authentication data..."));
}

TEST_F(AuthCommandsTest, LogoutWithoutAskPanelWindowEmitsNothingAndLogsAFailedEmission) {
  ASSERT_EQ(call("handle_logout").value(), json(nullptr));
  // Without a panel window there is nobody to tell, but both hooks still run.
  EXPECT_TRUE(shell.events_named("auth-state-changed").empty());
  EXPECT_EQ(hooks.calls(), (std::vector<std::string>{"hide_ask_panel", "update_system_tray_menu_on_auth_change"}));

  shell.add_window("ask-pexalo-panel");
  // Given without a count, so it lasts until clear_failures() below.
  shell.fail("emit_all", "webview gone");
  hooks.clear();
  ASSERT_EQ(call("handle_logout").value(), json(nullptr));
  EXPECT_TRUE(logs->contains(LogLevel::Error, "Failed to emit auth-state-changed to panel on logout: webview gone"));
  // The tray refresh is the last hook, so finding it here shows that the logout ran on past the
  // failed emission.
  EXPECT_EQ(hooks.calls().back(), "update_system_tray_menu_on_auth_change");

  // A panel that cannot be hidden is logged; the sign-out goes on.
  shell.clear_failures();
  hooks.fail("hide_ask_panel", "Failed to hide panel: no display");
  // Empties the recorded calls only; the failure set just above stays active for the logout.
  hooks.clear();
  ASSERT_EQ(call("handle_logout").value(), json(nullptr));
  EXPECT_TRUE(logs->contains(LogLevel::Error, "Failed to hide Ask Pexalo panel on logout: Failed to hide panel: no display"));
  EXPECT_EQ(hooks.calls().back(), "update_system_tray_menu_on_auth_change");
}

TEST_F(AuthCommandsTest, ClearAuthThatCannotSaveRejectsAndStillRefreshesTheTray) {
  sign_in();
  // Broken only after sign_in(), which has to write the record first.
  break_data_dir();
  auto r = call("clear_auth");
  ASSERT_FALSE(r.has_value());
  // Unlike a failed tray refresh, a failed save is returned to the caller, since the record may
  // still be on disk.
  EXPECT_EQ(r.error().rfind("Authentication error: Failed to save store after clear: ", 0), 0u) << r.error();
  EXPECT_EQ(hooks.calls(), std::vector<std::string>{"update_system_tray_menu_on_auth_change"});
  EXPECT_EQ(call("is_authenticated").value(), json(false));  // deleted in memory all the same
  restore_data_dir();
}

TEST_F(AuthCommandsTest, WithoutSignInServiceTheQueriesAnswerSignedOut) {
  // The queries must read an absent service as signed out, while a command that needs the service
  // has to report an error.
  app.container->auth_service.reset();
  EXPECT_EQ(call("is_authenticated").value(), json(false));
  EXPECT_EQ(call("get_stored_auth").value(), json(nullptr));
  EXPECT_FALSE(call("request_desktop_auth").has_value());
}

// ---------------------------------------------------------------------------------------------
// sign_in_with_token

TEST_F(AuthCommandsTest, TokenSignInFromTheMainWindowSignsInAndLoginCompletionThenSetsTheFlag) {
  test::LoopbackServer service;
  // Answers 200 for exactly one token and 401 for any other, so the outcome depends on the header
  // the service sends.
  service.on("GET", "/api/users/me/", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") != "Token fresh-token") {
      res.status = 401;
      return;
    }
    res.set_content(R"({"id":42})", "application/json");
  });
  // Replaces the fixture's service with one that asks the loopback server. The URL is copied into
  // the lambda, so the lambda does not depend on the server object.
  app.container->auth_service = std::make_shared<AuthService>(app.stores, app.data_dir / kAuthStoreFile,
                                                              std::make_shared<HttpClient>(),
                                                              [url = service.base_url()] { return url; });

  // Another window changes nothing and asks nothing.
  std::optional<CommandResult> from_overlay;
  // Calls the dispatcher directly in order to name another window as the sender.
  dispatcher.invoke("sign_in_with_token", {{"token", "fresh-token"}}, "overlay",
                    [&](const CommandResult& r) { from_overlay = r; });
  // The callback must have run by the time invoke returns, or there would be no result to compare.
  ASSERT_TRUE(from_overlay.has_value());
  EXPECT_EQ(*from_overlay, CommandResult(std::unexpected(std::string("Not available in this window"))));
  // The window is checked before the token, so even a valid token from another window never leaves
  // the program.
  EXPECT_TRUE(service.requests().empty());

  EXPECT_FALSE(call("sign_in_with_token").has_value()) << "the token is required";
  EXPECT_EQ(call("sign_in_with_token", {{"token", "stale-token"}}).error(),
            "Authentication error: Failed to verify user token: the service refused the token (HTTP 401)");
  // A refused token must not leave a record behind.
  EXPECT_EQ(call("is_authenticated").value(), json(false));

  EXPECT_EQ(call("sign_in_with_token", {{"token", "fresh-token"}}).value(), json(nullptr));
  // The user data is the server's reply, stored together with the token that was checked.
  EXPECT_EQ(call("get_stored_auth").value(), json::parse(R"(["fresh-token",{"id":42}])"));
  EXPECT_FALSE(flag()) << "the flag waits for the page's login completion";
  // Signing in only writes the record. The flag is turned on here, once the page reports the login
  // as complete.
  ASSERT_TRUE(call("handle_login_completion").has_value());
  EXPECT_TRUE(flag());
}

}  // namespace
}  // namespace pexalo
