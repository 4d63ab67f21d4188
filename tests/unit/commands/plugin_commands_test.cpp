/*
 * Sends page requests through IpcRouter and checks who answers them: the dispatcher for the
 * program's own commands, or ExtensionCommands for names that begin with "plugin:". Pages from
 * outside the application are refused in both cases, and extension commands must also be allowed
 * for the calling window by the permission tables. Further tests follow single extension commands
 * to their effect on the shell, the shared state or the updater. The last one leaves the router
 * aside and checks the script that brings an event to a page.
 */
#include "commands/plugin_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "app/updater.hpp"
#include "commands/window_label.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/page_events.hpp"
#include "platform/window_drag.hpp"
#include "support/loopback_server.hpp"
#include "support/minisign_test_key.hpp"

namespace pexalo {
namespace {

using nlohmann::json;

class IpcRouterTest : public ::testing::Test {
 protected:
  IpcRouterTest() {
    app.shell = &shell;
    app.container = std::make_shared<Container>();
    // Permissions and event delivery both go by window label, so these labels matter. deliveries()
    // below lists the same four.
    for (const char* label : {"main", "overlay", "notification", "ask-pexalo-panel"}) shell.add_window(label);
    EXPECT_TRUE(register_window_label_command(dispatcher));
  }

  // Answers inline: no executor, so asynchronous commands run on the calling thread.
  CommandResult call(const std::string& command, json args = json::object(), const std::string& label = "main",
                     bool local = true) {
    std::optional<CommandResult> answer;
    // The callback refers to a local, which works because the answer comes before handle returns.
    // It also checks that a request is not answered twice; the EXPECT after it catches one that is
    // not answered at all.
    router.handle(command, std::move(args), label, local, [&](const CommandResult& r) {
      EXPECT_FALSE(answer) << "answered twice";
      answer = r;
    });
    EXPECT_TRUE(answer) << command << " was not answered";
    return answer.value_or(std::unexpected(std::string("no answer")));
  }

  // Comes first because the extension commands and the router are built from it, and members are
  // initialised in the order of their declaration.
  BuildContext context = create_build_context().value();
  App app;
  FakeShell shell;
  Dispatcher dispatcher{app};
  ExtensionCommands extensions{app, context};
  IpcRouter router{dispatcher, extensions, *context.permissions};
};

TEST_F(IpcRouterTest, ProgramCommandsGoToTheDispatcherWithTheCallingWindow) {
  // The label is not among the arguments: the command learns it from the router, which passes on
  // the calling window.
  EXPECT_EQ(call("get_current_window_label", json::object(), "ask-pexalo-panel"), json("ask-pexalo-panel"));
  EXPECT_EQ(call("no_such_command"), std::unexpected(std::string("Command no_such_command not found")));
}

TEST_F(IpcRouterTest, PagesOutsideTheApplicationAreRefusedEverything) {
  // One command of each kind. Other tests here get answers to both from local pages, so the
  // `local` flag alone makes the difference.
  for (const char* command : {"get_current_window_label", "plugin:app|version"}) {
    auto r = call(command, json::object(), "main", false);
    ASSERT_FALSE(r) << command;
    EXPECT_EQ(r.error(), fmt::format("Command {} refused: the calling page is not one of the application's own pages",
                                     command));
  }
}

// Two refusals must be kept apart: "not allowed in window" comes from the tables and depends on
// the label, while "not available in this version" is given for a command that the tables allow
// but nothing implements.
TEST_F(IpcRouterTest, ExtensionCommandsAreCheckedAgainstThePermissionTables) {
  EXPECT_EQ(call("plugin:app|version", json::object(), "overlay"), json("1.1.0"));
  EXPECT_EQ(call("plugin:webview|set_webview_size", json::object(), "overlay"),
            std::unexpected(std::string("Command plugin:webview|set_webview_size is not allowed in window overlay")));
  EXPECT_EQ(call("plugin:log|log"), std::unexpected(std::string("Command plugin:log|log is not allowed in window main")));
  // Allowed by the tables, not used by any page of this version.
  EXPECT_EQ(call("plugin:store|set", {{"key", "k"}, {"value", 1}}),
            std::unexpected(std::string("Command plugin:store|set is not available in this version of the application")));
}

TEST_F(IpcRouterTest, PageEventsAreSentToEveryWindowOrOne) {
  EXPECT_EQ(call("plugin:event|emit", {{"event", "locale-changed"}, {"payload", "de"}}), json(nullptr));
  // A target can be a bare label or an object with a label in it; the call below uses the second
  // form. Both end up as the same kind of target.
  EXPECT_EQ(call("plugin:event|emit_to", {{"target", "ask-pexalo-panel"}, {"event", "auth-state-changed"}}), json(nullptr));
  EXPECT_EQ(call("plugin:event|emit_to", {{"target", {{"kind", "WebviewWindow"}, {"label", "overlay"}}}, {"event", "x"}}),
            json(nullptr));
  auto events = shell.events();
  ASSERT_EQ(events.size(), 3u);
  // No target means that the event was meant for every window.
  EXPECT_EQ(events[0].target, std::nullopt);
  EXPECT_EQ(events[0].name, "locale-changed");
  EXPECT_EQ(events[0].payload, json("de"));
  EXPECT_EQ(events[1].target, std::optional<std::string>("ask-pexalo-panel"));
  // The page sent no payload, and a missing one is delivered as null.
  EXPECT_EQ(events[1].payload, json(nullptr));
  EXPECT_EQ(events[2].target, std::optional<std::string>("overlay"));

  EXPECT_EQ(call("plugin:event|emit_to", {{"target", "settings"}, {"event", "x"}}),
            std::unexpected(std::string("window not found: settings")));
  // A name with quotes and brackets is refused, as event names become part of a script run in the
  // page. The next call fails because it has no name.
  EXPECT_FALSE(call("plugin:event|emit", {{"event", "bad name\");alert(1);//"}}));
  EXPECT_FALSE(call("plugin:event|emit", {{"payload", 1}}));
  // Still the three events from above, so none of the rejected calls reached the shell.
  EXPECT_EQ(shell.events().size(), 3u);

  auto id = call("plugin:event|listen", {{"event", "recording-finalized"}, {"handler", 7}});
  ASSERT_TRUE(id && id->is_number_unsigned());
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "recording-finalized"}, {"eventId", *id}}), json(nullptr));
}

// What reached each window's page: "name payload" per event, in order.
std::map<std::string, std::vector<std::string>> deliveries(const FakeShell& shell) {
  // Each of the four windows gets an entry even when nothing reached it, so an expected map has to
  // name them all. Payloads are JSON text, which is why the string da appears with its quotes.
  std::map<std::string, std::vector<std::string>> out;
  for (const char* label : {"main", "overlay", "notification", "ask-pexalo-panel"}) {
    auto& lines = out[label];
    for (const auto& e : shell.delivered(label)) lines.push_back(e.name + " " + e.payload.dump());
  }
  return out;
}

using Deliveries = std::map<std::string, std::vector<std::string>>;

TEST_F(IpcRouterTest, AnEventForEveryWindowReachesOnlyThePagesThatFollowIt) {
  // Registers a window for an event and returns the id needed to unlisten. On failure it reports
  // the window and returns null, so the test carries on.
  auto listen = [&](const std::string& label, const std::string& event) {
    auto id = call("plugin:event|listen", {{"event", event}}, label);
    EXPECT_TRUE(id && id->is_number_unsigned()) << label << " " << event;
    return id.value_or(json());
  };
  const json overlay_level = listen("overlay", "mic-level");
  const json main_level = listen("main", "mic-level");
  listen("main", "locale-changed");
  listen("notification", "locale-changed");
  EXPECT_NE(overlay_level, main_level);

  // From the core (the processing loop's level), from a page, and to one window whatever it follows.
  ASSERT_TRUE(shell.emit_all("mic-level", 0.5));
  EXPECT_EQ(call("plugin:event|emit", {{"event", "locale-changed"}, {"payload", "da"}}, "overlay"), json(nullptr));
  EXPECT_EQ(call("plugin:event|emit_to", {{"target", "ask-pexalo-panel"}, {"event", "mic-level"}, {"payload", 1}}),
            json(nullptr));
  // The level 0.5 goes to main and overlay, which registered for it, and "da" to main and
  // notification. The panel registered for nothing, yet gets its event because it was addressed
  // directly.
  EXPECT_EQ(deliveries(shell), (Deliveries{{"main", {"mic-level 0.5", "locale-changed \"da\""}},
                                           {"overlay", {"mic-level 0.5"}},
                                           {"notification", {"locale-changed \"da\""}},
                                           {"ask-pexalo-panel", {"mic-level 1"}}}));

  // A registration is dropped only by its own window, under its own event name.
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "mic-level"}, {"eventId", overlay_level}}, "notification"), json(nullptr));
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "locale-changed"}, {"eventId", overlay_level}}, "overlay"), json(nullptr));
  ASSERT_TRUE(shell.emit_all("mic-level", 0.25));
  // Overlay had received 0.5 and now 0.25 as well, so neither unlisten call above removed its
  // registration, although both answered null just like the matching one below.
  EXPECT_EQ(shell.delivered("overlay").size(), 2u);
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "mic-level"}, {"eventId", overlay_level}}, "overlay"), json(nullptr));
  // A missing id is rejected, whereas an id that does not match is quietly ignored.
  EXPECT_FALSE(call("plugin:event|unlisten", {{"event", "mic-level"}}, "main"));

  // A new page in a window (reload, navigation, a restarted web process) follows nothing until it
  // registers again.
  ASSERT_TRUE(shell.reload("main"));
  ASSERT_TRUE(shell.navigate("overlay", "/overlay"));
  shell.end_web_process("notification");
  // Gives the broadcasts below one follower, so that the silence in the other windows is not
  // mistaken for a broken broadcast.
  listen("ask-pexalo-panel", "locale-changed");
  ASSERT_TRUE(shell.emit_all("mic-level", 0.125));
  ASSERT_TRUE(shell.emit_all("locale-changed", "sv"));
  // Earlier deliveries stay in the lists. Since the last comparison 0.25 was added for main and
  // overlay and "sv" for the panel, while 0.125 reached nobody.
  EXPECT_EQ(deliveries(shell), (Deliveries{{"main", {"mic-level 0.5", "locale-changed \"da\"", "mic-level 0.25"}},
                                           {"overlay", {"mic-level 0.5", "mic-level 0.25"}},
                                           {"notification", {"locale-changed \"da\""}},
                                           {"ask-pexalo-panel", {"mic-level 1", "locale-changed \"sv\""}}}));
  listen("main", "mic-level");
  ASSERT_TRUE(shell.emit_all("mic-level", 0.0625));
  // Main follows the level again after registering anew, which shows that the reload removed the
  // registration and not the window's ability to listen.
  EXPECT_EQ(shell.delivered("main").back().payload, json(0.0625));
  // Every emission is still recorded (and seen by the core's own listeners) whoever follows it.
  EXPECT_EQ(shell.events_named("mic-level").size(), 5u);
}

// A shell that moves windows records which.
class DraggingShell final : public FakeShell, public WindowDragger {
 public:
  // The failure is looked at first, so a refused move is not recorded in `moved`.
  std::expected<void, std::string> start_window_drag(std::string_view label) override {
    if (!failure.empty()) return std::unexpected(failure);
    moved.emplace_back(label);
    return {};
  }
  std::vector<std::string> moved;
  // While this is empty, moves succeed.
  std::string failure;
};

TEST_F(IpcRouterTest, StartDraggingMovesTheCallingWindowOnly) {
  // The plain FakeShell does not implement WindowDragger, so the command must answer with an error
  // instead of assuming that it does.
  EXPECT_EQ(call("plugin:window|start_dragging"), std::unexpected(std::string("moving windows is not supported by this shell")));
  DraggingShell dragging;
  // Replaced after the router was built, so the command has to look up the App's shell at the time
  // of the call.
  app.shell = &dragging;
  EXPECT_EQ(call("plugin:window|start_dragging", json::object(), "ask-pexalo-panel"), json(nullptr));
  // The page names main, but overlay is moved: the label argument is ignored and a page cannot
  // move another window.
  EXPECT_EQ(call("plugin:window|start_dragging", {{"label", "main"}}, "overlay"), json(nullptr));
  EXPECT_EQ(dragging.moved, (std::vector<std::string>{"ask-pexalo-panel", "overlay"}));
  dragging.failure = "no pointer";
  EXPECT_EQ(call("plugin:window|start_dragging"), std::unexpected(std::string("no pointer")));
}

TEST_F(IpcRouterTest, ProcessRestartIsRefusedWhileARecordingRuns) {
  // Sets only the flag that the restart looks at; no recording runs. The write guard is a
  // temporary and ends with this statement, so the command can take the lock.
  app.container->state->recording_state->write()->is_recording = true;
  auto r = call("plugin:process|restart");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to restart: Cannot restart while a recording is in progress");
  // No exit code means that the refusal came before the shell was asked to quit.
  EXPECT_FALSE(shell.exit_code());
}

TEST_F(IpcRouterTest, DeepLinkAddressesOfTheLastOpening) {
  // Null before any address was set, not an empty list.
  EXPECT_EQ(call("plugin:deep-link|get_current"), json(nullptr));
  extensions.set_current_deep_links({"pexalo://meetings/detail?id=7"});
  EXPECT_EQ(call("plugin:deep-link|get_current", json::object(), "overlay"), json({"pexalo://meetings/detail?id=7"}));
}

TEST_F(IpcRouterTest, UpdaterFindsAReleaseAndHandsOutAHandle) {
  // The App has no updater yet. This must be a rejection and not look like "no update found".
  EXPECT_EQ(call("plugin:updater|check"), std::unexpected(std::string("the updater is not available")));

  test::LoopbackServer server;
  test::MinisignTestKey key;
  server.on("GET", "/releases/linux-x86_64/1.1.0", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(json{{"version", "1.2.0"},
                         {"notes", "Notes"},
                         {"pub_date", "2026-01-02T03:04:05Z"},
                         {"url", server.base_url() + "/pkg"},
                         {"signature", key.sign("new build")}}
                        .dump(),
                    "application/json");
  });
  UpdaterOptions options;
  // The updater fills in the placeholders: with linux, x86_64 and 1.1.0 the path becomes
  // /releases/linux-x86_64/1.1.0, the one the server above answers. The target is not set in the
  // options, so the test counts on running on Linux.
  options.endpoint = server.base_url() + "/releases/{{target}}-{{arch}}/{{current_version}}";
  options.public_key = key.public_key_file_base64();
  options.current_version = "1.1.0";
  options.arch = "x86_64";
  app.updater = std::make_shared<Updater>(std::make_shared<HttpClient>(), options);

  auto found = call("plugin:updater|check");
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->is_object());
  EXPECT_EQ((*found)["version"], "1.2.0");
  EXPECT_EQ((*found)["currentVersion"], "1.1.0");
  EXPECT_EQ((*found)["body"], "Notes");
  EXPECT_EQ((*found)["packageManaged"], false);
  // The page gets a number that stands for the found release and passes it to later calls. Its
  // value is not fixed, so the expected text below is built from it.
  const json rid = (*found)["rid"];
  // Checking does not download anything, so installing straight away is refused. The handle stays
  // valid after this error.
  EXPECT_EQ(call("plugin:updater|install", {{"rid", rid}}),
            std::unexpected(std::string("the update has not been downloaded")));
  EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}), json(nullptr));
  // Closing released the handle, so the same number is now unknown and the command fails before
  // any download.
  EXPECT_EQ(call("plugin:updater|download_and_install", {{"rid", rid}}),
            std::unexpected(fmt::format("resource id {} is invalid", rid.get<uint32_t>())));
}

// Page script built for an event carries the name and the payload's JSON text as string literals:
// decoding them gives back exactly what was sent, and nothing in them can end a script element.
TEST(PageEvents, ScriptCarriesNameAndPayloadAsInertLiterals) {
  // Each entry holds text that could break out of a script or change on the way: a closing script
  // tag, a quote that would end the literal, the line separators U+2028 and U+2029, backslash
  // sequences that must not be decoded once too often, and characters outside ASCII.
  const json payload = {{"text", "</script><script>alert(1)</script>"},
                        {"quote", "\"); window.__pwned = 1; (\""},
                        {"separators", "a\u2028b\u2029c"},
                        {"backslash", "\\\" \\u0041"},
                        {"unicode", "Grüße 👋"}};
  const std::string script = page_event_script("test-event", payload);
  // The function is called only if it exists, so a page that has not defined it yet ignores the
  // event without an error.
  const std::string prefix = "window.__PEXALO_EVENT__&&window.__PEXALO_EVENT__(";
  ASSERT_TRUE(script.starts_with(prefix));
  ASSERT_TRUE(script.ends_with(");"));
  // Pure ASCII means that the script reads the same whatever encoding the page assumes, and that
  // both line separators must have been escaped.
  for (unsigned char c : script) EXPECT_LT(c, 0x80);
  EXPECT_EQ(script.find('<'), std::string::npos);
  // Cuts off the prefix and the two closing characters ");", which leaves the two arguments with a
  // comma between them.
  const std::string args = script.substr(prefix.size(), script.size() - prefix.size() - 2);
  const json both = json::parse("[" + args + "]");  // the two literals are JSON strings too
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], "test-event");
  // The payload is JSON text inside a string literal, so it takes two rounds of parsing: the first
  // gives the text, the second the value. The name needs just one.
  EXPECT_EQ(json::parse(both[1].get<std::string>()), payload);
}

}  // namespace
}  // namespace pexalo
