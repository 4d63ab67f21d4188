// The GTK/WebKitGTK shell in this process, on the real display of scripts/test-env: the windows of
// the table, pages from the application's own scheme, page commands through the IPC bridge and the
// dispatcher, events into pages, and the origin rules.

#include "platform/linux/gtk_shell.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <future>
#include <fstream>
#include <optional>
#include <memory>
#include <thread>

#include "app/app_icon.hpp"
#include "app/build_context.hpp"
#include "assets/script_hashes.hpp"
#include "base/executor.hpp"
#include "commands/plugin_commands.hpp"
#include "commands/window_label.hpp"
#include "gtk_pump.hpp"
#include "guarded_search_path.hpp"
#include "support/temp_dir.hpp"
#include "x_windows.hpp"


namespace pexalo::linux_platform {
namespace {

using xtest::pump_until;
using xtest::xid_of;

using json = nlohmann::json;
using namespace std::chrono_literals;

// SetUp waits for a working bridge in each of these windows, so a label without a page of its own
// would fail every test of the fixture.
constexpr std::array<const char*, 4> kLabels{"main", "overlay", "notification", "ask-pexalo-panel"};


// For cases where nothing observable marks the end, such as showing that something does not
// happen. The timeout is a second longer than the duration, so pump_until ends by its condition
// and not by its deadline.
void pump_for(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  pump_until([&] { return std::chrono::steady_clock::now() >= end; }, duration + 1s);
}

// Runs `body` as the body of an async function in the page and answers its result as JSON (null
// for undefined), or the failure text.
std::expected<json, std::string> run_js(WebKitWebView* view, const std::string& body,
                                        std::chrono::milliseconds timeout = 10s) {
  // Shared with the callback: after a timeout run_js returns while the script is still pending,
  // and the late callback then writes into a Result that its own pointer keeps alive instead of
  // into a dead stack frame.
  struct Result {
    bool done = false;
    std::expected<json, std::string> value = std::unexpected(std::string("no answer"));
  };
  auto result = std::make_shared<Result>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        // Takes back the heap-allocated shared_ptr that was passed as user data, so it is freed on
        // every way out of the callback.
        std::unique_ptr<std::shared_ptr<Result>> held(static_cast<std::shared_ptr<Result>*>(data));
        Result& r = **held;
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (!v) {
          r.value = std::unexpected(std::string(error ? error->message : "script failed"));
          if (error) g_error_free(error);
        } else {
          // undefined has no JSON form, so it is turned into null before the conversion is tried.
          if (jsc_value_is_undefined(v)) {
            r.value = json(nullptr);
          } else {
            gchar* text = jsc_value_to_json(v, 0);
            r.value = text ? json::parse(text) : json(nullptr);
            g_free(text);
          }
          g_object_unref(v);
        }
        r.done = true;
      },
      new std::shared_ptr<Result>(result));
  // The callback arrives through the main loop, so waiting also dispatches whatever else is
  // pending, including the shell's own IPC work. That is how a script that awaits a command gets
  // its answer from this same thread.
  if (!pump_until([&] { return result->done; }, timeout)) return std::unexpected(std::string("script timed out"));
  return result->value;
}

// A JSON string literal also serves as a JavaScript one, so dump() does the quoting and escaping:
// a"b becomes "a\"b".
std::string js_string(std::string_view s) { return json(std::string(s)).dump(); }

// The doubled braces are fmt's escape for single ones: for a command x without arguments the
// script posts {cmd: "x", args: {}}. The awaited reply is an object with ok and either value or
// error.
std::string invoke_js(std::string_view command, const json& args = json::object()) {
  return fmt::format("return await window.webkit.messageHandlers.pexalo.postMessage({{cmd: {}, args: {}}});",
                     js_string(command), args.dump());
}

using xtest::run_command;


// Each test gets its own shell with real windows. A page's message goes from the shell's IPC
// handler to the router, which has the dispatcher and the extension commands to answer it; tests
// drive the pages with js() and watch events through record_events() and seen().
class ShellGtk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "run under scripts/test-env"; }

  // The IPC handler has to be set before create_windows(), because pages may send commands as soon
  // as they load. SetUp ends only when every page has its bridge, so tests can run scripts at
  // once.
  void SetUp() override {
    auto built = create_build_context();
    ASSERT_TRUE(built) << built.error();
    context = std::make_unique<BuildContext>(std::move(*built));
    app.container = std::make_shared<Container>();
    app.executor = &executor;

    GtkShellOptions options;
    options.context = context.get();
    options.ephemeral_web_data = true;
    // The tray's files go below this folder, where the tray test looks at their names and modes.
    options.runtime_dir = tmp.path();
    // Records the address instead of starting a browser, so a test can tell both that a link was
    // opened and that one was not.
    options.open_external = [this](const std::string& url) { opened.push_back(url); };
    shell = std::make_unique<GtkShell>(std::move(options));
    app.shell = shell.get();

    dispatcher = std::make_unique<Dispatcher>(app);
    ASSERT_TRUE(register_window_label_command(*dispatcher));
    extensions = std::make_unique<ExtensionCommands>(app, *context);
    router = std::make_unique<IpcRouter>(*dispatcher, *extensions, *context->permissions);
    shell->set_ipc_handler([this](const std::string& command, json args, const std::string& window, bool local,
                                  Resolver resolve) {
      // router is looked up when a command arrives, so it has to outlive the shell that holds this
      // handler.
      router->handle(command, std::move(args), window, local, std::move(resolve));
    });
    ASSERT_TRUE(shell->create_windows());
    for (const char* label : kLabels) ASSERT_TRUE(wait_for_bridge(label)) << label << " never loaded its bridge";
  }

  // Waits until the window's page has loaded and its bridge module has run.
  bool wait_for_bridge(std::string_view label) {
    // The address and the loading state are checked first, because a script run too early would
    // land in the blank or outgoing document. The 2-second script limit lets a call lost to a page
    // change be tried again within the same wait.
    return pump_until([&] {
      WebKitWebView* v = view(label);
      const char* uri = webkit_web_view_get_uri(v);
      if (!uri || !is_app_origin_url(uri) || webkit_web_view_is_loading(v)) return false;
      auto r = run_js(v, "return typeof window.__PEXALO_EVENT__;", 2s);
      return r && *r == json("function");
    });
  }

  // The shell goes first: its handler uses the router, the dispatcher and the executor, which
  // still exist at this point.
  void TearDown() override {
    shell.reset();
    executor.shutdown();
  }

  WebKitWebView* view(std::string_view label) { return shell->web_view(label); }

  std::expected<json, std::string> js(std::string_view label, const std::string& body) { return run_js(view(label), body); }

  // Wraps the page's event dispatcher so the test sees every event the shell delivers.
  // The page in every window also follows `events`, as the bridge registers them.
  void record_events(std::initializer_list<std::string_view> events = {}) {
    for (const char* label : kLabels) {
      // Entries are pairs of event name and payload text. The original dispatcher is still called,
      // so the page behaves as usual. A newly loaded document has neither the wrapper nor the
      // list, so recording has to be set up again after a reload.
      ASSERT_TRUE(js(label,
                     "const original = window.__PEXALO_EVENT__; window.__seen = [];"
                     "window.__PEXALO_EVENT__ = (n, p) => { window.__seen.push([n, p]); return original(n, p); };"
                     "return true;"));
      for (std::string_view event : events) follow(label, event);
    }
  }

  // The window's page registers for the event as the bridge does; answers the registration's id.
  json follow(std::string_view label, std::string_view event) {
    auto r = js(label, invoke_js("plugin:event|listen", {{"event", event}}));
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // a failure is noted and the caller gets a null id.
    EXPECT_TRUE(r && (*r)["ok"] == json(true)) << label << " " << event;
    return r ? (*r)["value"] : json();
  }

  // The names of the events the window's page saw, in order.
  std::vector<std::string> seen_names(std::string_view label) {
    std::vector<std::string> names;
    const json all = seen(label);
    // A page that has no recording yet answers null, which gives an empty list here.
    if (all.is_array()) {
      for (const auto& e : all) names.push_back(e[0].get<std::string>());
    }
    return names;
  }

  // Null when the script fails or nothing was recorded. The size of a null value is 0, so a poll
  // for a certain count just goes on waiting.
  json seen(std::string_view label) { return js(label, "return window.__seen;").value_or(json()); }

  // Declared first and therefore destroyed last, after everything that was given a path inside it.
  TempDir tmp;
  std::unique_ptr<BuildContext> context;
  TaskExecutor executor;
  App app;
  std::vector<std::string> opened;
  std::unique_ptr<GtkShell> shell;
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<ExtensionCommands> extensions;
  std::unique_ptr<IpcRouter> router;
};

TEST_F(ShellGtk, PagesLoadFromTheOwnSchemeAndRunUnderTheirPolicy) {
  EXPECT_EQ(shell->current_url("main"), "pexalo://localhost/index.html");
  EXPECT_EQ(shell->current_url("overlay"), "pexalo://localhost/overlay");
  EXPECT_EQ(shell->current_url("ask-pexalo-panel"), "pexalo://localhost/ask-pexalo-panel");
  for (const char* label : kLabels) {
    // The bridge tells a page which window it runs in, so the label has to match the window the
    // script was sent to.
    EXPECT_EQ(js(label, "return window.__PEXALO__;"), (json{{"label", label}, {"transport", "webkit"}})) << label;
  }

  // An inline script that is not one of the page's own is refused by the policy header...
  EXPECT_EQ(js("main",
               "const s = document.createElement('script'); s.textContent = 'window.__injected = 1';"
               "document.body.appendChild(s); return window.__injected === 1;"),
            json(false));
  // ...while the page's own inline script, whose digest the header lists, runs.
  auto page = context->assets->read("/index.html");
  ASSERT_TRUE(page);
  const auto scripts = inline_scripts(std::string(page->begin(), page->end()));
  // An empty list would make scripts.front() below undefined.
  ASSERT_FALSE(scripts.empty());
  // The policy goes by the digest of the text, so the same text in a new element is accepted. The
  // theme classes are removed first; one of them being back proves that the script ran and not
  // just that the page had set it earlier.
  EXPECT_EQ(js("main", fmt::format("document.documentElement.classList.remove('light', 'dark');"
                                   "const s = document.createElement('script'); s.textContent = {};"
                                   "document.body.appendChild(s);"
                                   "return ['light', 'dark'].some(c => document.documentElement.classList.contains(c));",
                                   js_string(scripts.front()))),
            json(true));
}

// Goes through a command that is answered, an unknown one, a malformed message, and an extension
// command that is allowed or not depending on the window.
TEST_F(ShellGtk, PageCommandsMakeTheRoundTripThroughTheDispatcher) {
  for (const char* label : kLabels) {
    EXPECT_EQ(js(label, invoke_js("get_current_window_label")), (json{{"ok", true}, {"value", label}})) << label;
  }
  // A refused command still resolves the page's promise, with ok false and a text, so run_js
  // returns a value here and not a failure.
  EXPECT_EQ(js("overlay", invoke_js("no_such_command")),
            (json{{"ok", false}, {"error", "Command no_such_command not found"}}));
  // The bare string names a registered command, yet it is not run: the message must be an object
  // with cmd and args.
  EXPECT_EQ(js("main", "return await window.webkit.messageHandlers.pexalo.postMessage('get_current_window_label');"),
            (json{{"ok", false}, {"error", "malformed command message: expected {cmd, args}"}}));

  // Extension commands: checked against the tables, then answered by the shell.
  EXPECT_EQ(js("notification", invoke_js("plugin:app|version")), (json{{"ok", true}, {"value", "1.1.0"}}));
  // The same window got its answer to the command above, so the refusal concerns this command in
  // this window and not extension commands as a whole.
  EXPECT_EQ(js("notification", invoke_js("plugin:webview|set_webview_size", {{"value", 1}})),
            (json{{"ok", false},
                  {"error", "Command plugin:webview|set_webview_size is not allowed in window notification"}}));
}

TEST_F(ShellGtk, EventsReachPagesIntactThroughOneEscapingFunction) {
  record_events({"shell-test-event", "from-page"});
  // The values hold text that would end a script element or close a string literal if it were
  // pasted into a script unescaped, and two separators that older JavaScript treats as line ends.
  // Each must arrive as plain data.
  const json payload = {{"text", "</script><script>window.__pwned = 1</script>"},
                        {"quote", "\"); window.__pwned = 1; (\""},
                        {"separators", "a\u2028b\u2029c"},
                        {"unicode", "Grüße 👋"},
                        {"number", 1.5}};
  ASSERT_TRUE(shell->emit_all("shell-test-event", payload));
  for (const char* label : kLabels) {
    // The pages live in another process and get the event some time after emit_all() has returned,
    // so the test polls.
    ASSERT_TRUE(pump_until([&] { return seen(label).size() == 1; })) << label;
    const json got = seen(label)[0];
    EXPECT_EQ(got[0], "shell-test-event");
    // A payload reaches the page as JSON text, so it is parsed before the comparison; the number 7
    // sent further down is seen as the string "7".
    EXPECT_EQ(json::parse(got[1].get<std::string>()), payload) << label;
    EXPECT_EQ(js(label, "return typeof window.__pwned;"), json("undefined"));
  }

  // To one window only.
  ASSERT_TRUE(shell->emit_to("overlay", "only-overlay", 7));
  ASSERT_TRUE(pump_until([&] { return seen("overlay").size() == 2; }));
  EXPECT_EQ(seen("overlay")[1], (json{"only-overlay", "7"}));

  // From a page, through the event extension, to every window.
  EXPECT_EQ(js("notification", invoke_js("plugin:event|emit", {{"event", "from-page"}, {"payload", {{"a", 1}}}})),
            (json{{"ok", true}, {"value", nullptr}}));
  for (const char* label : kLabels) {
    // The overlay has seen shell-test-event, only-overlay and from-page, which makes 3; the other
    // windows have not seen only-overlay and stand at 2.
    const size_t expected = std::string_view(label) == "overlay" ? 3 : 2;
    ASSERT_TRUE(pump_until([&] { return seen(label).size() == expected; })) << label;
    EXPECT_EQ(seen(label).back(), (json{"from-page", "{\"a\":1}"})) << label;
  }
  // The call carries no payload, which reaches the target as the text "null".
  EXPECT_EQ(js("main", invoke_js("plugin:event|emit_to", {{"target", "ask-pexalo-panel"}, {"event", "auth-state-changed"}})),
            (json{{"ok", true}, {"value", nullptr}}));
  ASSERT_TRUE(pump_until([&] { return seen("ask-pexalo-panel").size() == 3; }));
  EXPECT_EQ(seen("ask-pexalo-panel").back(), (json{"auth-state-changed", "null"}));
  // The sender gets no copy: main still has shell-test-event and from-page only.
  EXPECT_EQ(seen("main").size(), 2u);
}

// An event for every window runs only in the pages that follow it, until they drop it or a new page
// loads; "barrier", which every page follows, shows that what came before it has been delivered.
TEST_F(ShellGtk, AnEventForEveryWindowReachesOnlyThePagesThatFollowIt) {
  record_events({"barrier"});
  // The id is kept for the unlisten calls below, which need it to name the registration.
  const json overlay_level = follow("overlay", "level");
  follow("main", "level");
  // n is both the payload and the total number of barriers each page must have seen since
  // recording began, so rounds have to be numbered 1, 2 and so on without a gap. "level" is sent
  // first so that it lies ahead of the barrier that is waited for.
  auto round = [&](int n) {
    EXPECT_TRUE(shell->emit_all("level", n));
    EXPECT_TRUE(shell->emit_all("barrier", n));
    for (const char* label : kLabels) {
      EXPECT_TRUE(pump_until([&] {
        auto names = seen_names(label);
        return std::count(names.begin(), names.end(), "barrier") == n;
      })) << label << " round " << n;
    }
  };
  auto levels = [&](std::string_view label) {
    auto names = seen_names(label);
    return std::count(names.begin(), names.end(), "level");
  };

  round(1);
  EXPECT_EQ(levels("main"), 1);
  EXPECT_EQ(levels("overlay"), 1);
  EXPECT_EQ(levels("notification"), 0);
  EXPECT_EQ(levels("ask-pexalo-panel"), 0);

  // The overlay drops its registration; an unknown id or another window's id drops nothing.
  EXPECT_EQ(js("notification", invoke_js("plugin:event|unlisten", {{"event", "level"}, {"eventId", overlay_level}})),
            (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(js("overlay", invoke_js("plugin:event|unlisten", {{"event", "level"}, {"eventId", overlay_level}})),
            (json{{"ok", true}, {"value", nullptr}}));
  round(2);
  EXPECT_EQ(levels("main"), 2);
  EXPECT_EQ(levels("overlay"), 1);

  // A reloaded page follows nothing it did not register itself; an event to its window still arrives.
  ASSERT_TRUE(shell->reload("main"));
  // The list belonged to the old document, so its absence shows that the new one is in place.
  // Without this wait, wait_for_bridge() could be satisfied by the page that is about to go.
  ASSERT_TRUE(pump_until([&] {
    auto r = js("main", "return window.__seen === undefined;");
    return r && *r == json(true);
  }));
  ASSERT_TRUE(wait_for_bridge("main"));
  // The same wrapper as in record_events(), but for this window alone, so that the other pages are
  // not wrapped a second time.
  ASSERT_TRUE(js("main",
                 "const original = window.__PEXALO_EVENT__; window.__seen = [];"
                 "window.__PEXALO_EVENT__ = (n, p) => { window.__seen.push([n, p]); return original(n, p); };"
                 "return true;"));
  ASSERT_TRUE(shell->emit_all("level", 3));
  ASSERT_TRUE(shell->emit_to("main", "direct", 3));
  // main registers only now, after "level" and "direct" were sent, so the barrier is the first
  // event for every window that it can receive again.
  follow("main", "barrier");
  ASSERT_TRUE(shell->emit_all("barrier", 3));
  ASSERT_TRUE(pump_until([&] { return !seen_names("main").empty() && seen_names("main").back() == "barrier"; }));
  // The exact list matters: "direct" was sent after "level", so its arrival without "level" shows
  // that the latter was left out and is not just late.
  EXPECT_EQ(seen_names("main"), (std::vector<std::string>{"direct", "barrier"}));
}

TEST_F(ShellGtk, CommandsFromAForeignOriginAreRefused) {
  // Stand in for a foreign page that got past the navigation rules: stop the window's policy
  // handler and load a page of another origin.
  WebKitWebView* v = view("overlay");
  // Looked up by signal alone, as the test has no handle on the shell's own callback. While it is
  // blocked, WebKit's default decision lets the load through.
  const gulong policy = g_signal_handler_find(v, G_SIGNAL_MATCH_ID, g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW),
                                              0, nullptr, nullptr, nullptr);
  ASSERT_NE(policy, 0u);
  g_signal_handler_block(v, policy);

  // No server is contacted: the document is given inline and the address only serves as its base
  // and origin.
  webkit_web_view_load_html(v, "<html><body>foreign</body></html>", "http://127.0.0.1:9/page");
  // Both the address and the text are awaited, so the checks below run in the foreign document and
  // not in the overlay's own page.
  ASSERT_TRUE(pump_until([&] {
    const char* uri = webkit_web_view_get_uri(v);
    if (!uri || std::string_view(uri) != "http://127.0.0.1:9/page" || webkit_web_view_is_loading(v)) return false;
    auto r = run_js(v, "return document.body ? document.body.textContent : '';", 2s);
    return r && *r == json("foreign");
  }));
  EXPECT_EQ(shell->current_url("overlay"), "http://127.0.0.1:9/page");
  // The bridge's object is missing in the foreign page, but the raw message handler can still be
  // reached, so the refusals below have to come from the shell's check of the calling page.
  EXPECT_EQ(js("overlay", "return typeof window.__PEXALO__;"), json("undefined"));
  // One command for the dispatcher and one for the extensions, since the origin rule has to cover
  // both ways.
  for (const char* command : {"get_current_window_label", "plugin:app|version"}) {
    EXPECT_EQ(js("overlay", invoke_js(command)),
              (json{{"ok", false},
                    {"error", fmt::format("Command {} refused: the calling page is not one of the application's own pages",
                                          command)}}));
  }
  // The application's own pages are still answered.
  EXPECT_EQ(js("main", invoke_js("get_current_window_label")), (json{{"ok", true}, {"value", "main"}}));
}

TEST_F(ShellGtk, AWebviewNeverLeavesTheApplicationsOrigin) {
  EXPECT_FALSE(shell->navigate("main", "https://example.invalid/"));
  EXPECT_TRUE(shell->navigate("main", "/settings"));
  ASSERT_TRUE(pump_until([&] { return shell->current_url("main") == "pexalo://localhost/settings"; }));
  ASSERT_TRUE(wait_for_bridge("main"));

  // A script's navigation elsewhere is stopped and opens nothing.
  // (Scripts the test runs count as user actions for a moment; the timer outlives that.)
  ASSERT_TRUE(js("main", "setTimeout(() => { location.href = 'https://example.invalid/away?token=1'; }, 1500); return true;"));
  // The timer fires after 1500 ms, which leaves about a second in which a navigation or an opened
  // address would show.
  pump_for(2500ms);
  EXPECT_EQ(shell->current_url("main"), "pexalo://localhost/settings");
  EXPECT_TRUE(opened.empty());

  // A click on a link to another origin opens it in the browser; the page stays. A link of a
  // scheme the browser is not for opens nothing.
  struct Row {
    const char* href;
    const char* target;
    bool opens;
  };
  const Row rows[] = {{"https://example.invalid/docs?x=1", "", true},
                      {"https://example.invalid/new", "_blank", true},
                      {"mailto:help@example.invalid", "", true},
                      {"file:///etc/passwd", "", false}};
  GtkWindow* main_window = shell->gtk_window("main");
  // The clicks below come from the X server like a user's, so the window has to be up and in front
  // to receive them.
  ASSERT_TRUE(shell->focus_window("main"));
  pump_for(300ms);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.href);
    opened.clear();
    // The link covers the whole page, so the fixed click position hits it whatever the page shows.
    // The previous row's link is removed first, otherwise a click could open the wrong address.
    ASSERT_TRUE(js("main", fmt::format("document.getElementById('shell-test-link')?.remove();"
                                       "const a = document.createElement('a'); a.id = 'shell-test-link';"
                                       "a.href = {}; a.target = {}; a.textContent = 'link';"
                                       "a.style = 'position:fixed;inset:0;z-index:2147483647;background:#fff';"
                                       "document.body.appendChild(a); return true;",
                                       js_string(row.href), js_string(row.target))));
    pump_for(100ms);
    // A real pointer click and not a scripted one, so WebKit counts it as a user's action on the
    // link.
    run_command(fmt::format("xdotool mousemove --window {} 200 200 click 1", xid_of(main_window)));
    if (row.opens) {
      ASSERT_TRUE(pump_until([&] { return !opened.empty(); }, 5s));
      EXPECT_EQ(opened, std::vector<std::string>{row.href});
    } else {
      // Nothing marks a link that is rightly ignored, so this case waits a fixed time instead of
      // polling.
      pump_for(500ms);
      EXPECT_TRUE(opened.empty());
    }
    EXPECT_EQ(shell->current_url("main"), "pexalo://localhost/settings");
  }
}

// The open dialog a page asks for is a GTK file chooser above the calling window with the page's
// filters; the file the user picks there is the one the page may then read, once.
TEST_F(ShellGtk, APagePicksAFileInTheFileChooserAndReadsItOnce) {
  const auto picked = tmp.path() / "notes.md";
  std::ofstream(picked) << "# Notes";
  std::ofstream(tmp.path() / "other.txt") << "not picked";

  // The pointer keeps the slot alive for the callback, the optional stays empty until the page's
  // promise settles, and the expected holds the reply or the failure. run_js() would not do here:
  // it returns only when the script has ended, and the script waits for the dialog that this test
  // has yet to answer.
  auto answer = std::make_shared<std::optional<std::expected<json, std::string>>>();
  const std::string call = invoke_js(
      "plugin:dialog|open",
      {{"options", {{"multiple", true}, {"filters", {{{"name", "Supported Files"}, {"extensions", {"md", "txt"}}}}}}}});
  webkit_web_view_call_async_javascript_function(
      view("main"), call.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<std::optional<std::expected<json, std::string>>>> held(
            static_cast<std::shared_ptr<std::optional<std::expected<json, std::string>>>*>(data));
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (!v) {
          **held = std::unexpected(std::string(error ? error->message : "script failed"));
          if (error) g_error_free(error);
          return;
        }
        gchar* text = jsc_value_to_json(v, 0);
        **held = json::parse(text ? text : "null");
        g_free(text);
        g_object_unref(v);
      },
      new std::shared_ptr<std::optional<std::expected<json, std::string>>>(answer));

  GtkWidget* chooser = nullptr;
  ASSERT_TRUE(pump_until([&] {
    // The dialog lives in this process, so it is found among GTK's own top-level windows.
    // g_list_free releases the list only; the windows in it still belong to GTK.
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) chooser = GTK_WIDGET(w->data);
    }
    g_list_free(windows);
    return chooser != nullptr;
  })) << "no file chooser appeared";
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), shell->gtk_window("main"));
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
  ASSERT_EQ(g_slist_length(filters), 1u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Supported Files");
  g_slist_free(filters);

  ASSERT_TRUE(gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), picked.c_str()));
  // The chooser takes up the selection some time after the call, once it has read the folder. A
  // response sent before that could come back without a file.
  ASSERT_TRUE(pump_until([&] {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
    const bool selected = names != nullptr;
    g_slist_free_full(names, g_free);
    return selected;
  }));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return answer->has_value(); }));
  // The first two stars go through the pointer and the optional to the expected; the third in the
  // next check reaches the JSON reply.
  ASSERT_TRUE(**answer) << (*answer)->error();
  // The dialog was asked for several files, so the value is a list although just one was picked.
  EXPECT_EQ(***answer, (json{{"ok", true}, {"value", json::array({picked.string()})}}));

  const json read = {{"path", picked.string()}};
  // The content comes back as Base64. Picking a file grants a single read, so the same call right
  // after it is refused.
  EXPECT_EQ(js("main", invoke_js("plugin:fs|read_file", read)), (json{{"ok", true}, {"value", "IyBOb3Rlcw=="}}));
  EXPECT_EQ(js("main", invoke_js("plugin:fs|read_file", read)),
            (json{{"ok", false}, {"error", "forbidden path: " + picked.string()}}));
  // This file lies in the same folder and matches the filter, but was not picked: permission goes
  // with the file and not with its folder.
  EXPECT_EQ(js("main", invoke_js("plugin:fs|read_file", {{"path", (tmp.path() / "other.txt").string()}})).value()["ok"],
            json(false));
}

TEST_F(ShellGtk, WindowsCarryTheirSizesAndDesktopHints) {
  // main is left out of this loop because it is visible from the start, as the check below it
  // shows.
  for (const char* label : {"overlay", "notification", "ask-pexalo-panel"}) {
    EXPECT_EQ(shell->is_window_visible(label), false) << label;
    ASSERT_TRUE(shell->show_window(label));
  }
  EXPECT_EQ(shell->is_window_visible("main"), true);
  // The window manager adds its properties after a window is mapped, so they are read only after a
  // pause.
  pump_for(800ms);

  struct Row {
    const char* label;
    int width, height;
    const char* type;
    // Stands for a whole group of traits: staying above, no entry in taskbar or pager, presence on
    // every workspace and no decorations. The three small windows have all of them and the main
    // window none.
    bool above;
    const char* title;
  };
  // The main window keeps the window manager's title bar, so it carries the product name.
  const Row rows[] = {{"main", 1366, 768, "_NET_WM_WINDOW_TYPE_NORMAL", false, "Pexalo"},
                      {"overlay", 50, 100, "_NET_WM_WINDOW_TYPE_UTILITY", true, "Pexalo Overlay"},
                      {"notification", 470, 90, "_NET_WM_WINDOW_TYPE_NOTIFICATION", true, "Pexalo Notification"},
                      {"ask-pexalo-panel", 400, 600, "_NET_WM_WINDOW_TYPE_UTILITY", true, "Ask Pexalo"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The size is checked twice, as the shell reports it and as the X server has it.
    EXPECT_EQ(shell->window_size(row.label), (Size{static_cast<double>(row.width), static_cast<double>(row.height)}));
    const unsigned long xid = xid_of(shell->gtk_window(row.label));
    const xtest::XWindow x =
        xtest::describe_window(xid, "WM_NAME _NET_WM_WINDOW_TYPE _NET_WM_STATE _MOTIF_WM_HINTS WM_NORMAL_HINTS");
    EXPECT_EQ(x.name, row.title);
    EXPECT_EQ(x.width, row.width);
    EXPECT_EQ(x.height, row.height);
    EXPECT_TRUE(x.viewable);
    const std::string& props = x.properties;
    EXPECT_NE(props.find(row.type), std::string::npos) << props;
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
      // Compared with the flag in both directions, so the main window fails if it carries one of
      // these states.
      EXPECT_EQ(props.find(state) != std::string::npos, row.above) << state << "\n" << props;
    }
    // On every workspace: the window manager records it as desktop 0xFFFFFFFF.
    EXPECT_EQ(run_command(fmt::format("xprop -id {} _NET_WM_DESKTOP", xid)).find("= 4294967295") != std::string::npos,
              row.above);
    if (row.above) {
      // Motif hints with no decorations: flags 0x2, decorations 0.
      EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << props;
    } else {
      EXPECT_NE(props.find("program specified minimum size: 800 by 600"), std::string::npos) << props;
    }
  }

  // Fixed-size panels still take the sizes and places the desktop services give them.
  ASSERT_TRUE(shell->set_window_size("ask-pexalo-panel", Size{56, 56}));
  // A panel 56 pixels wide at x 1800 ends at 1856, inside the 1920-pixel screen, so the window
  // manager has no reason to push it back.
  ASSERT_TRUE(shell->set_window_position("ask-pexalo-panel", Point{1800, 500}));
  // Sizes and places are requests that the window manager carries out later, so both are polled.
  ASSERT_TRUE(pump_until([&] { return shell->window_size("ask-pexalo-panel") == Size{56, 56}; }, 5s));
  ASSERT_TRUE(pump_until([&] { return shell->window_position("ask-pexalo-panel") == Point{1800, 500}; }, 5s));
  ASSERT_TRUE(shell->hide_window("overlay"));
  EXPECT_EQ(shell->is_window_visible("overlay"), false);
  auto monitor = shell->primary_monitor();
  ASSERT_TRUE(monitor && *monitor);
  EXPECT_EQ((*monitor)->size, (Size{1920, 1080}));
}

TEST_F(ShellGtk, TheConfirmationDialogIsAWarningWithConfirmThenCancelAndNoMinimiseOrMaximise) {
  const DialogRequest request{"Quit Pexalo?", "Notifications for upcoming meetings will stop", "Quit", "Cancel"};
  // confirm_dialog() returns only when the dialog has been answered, so it runs on another thread
  // while this one keeps the main loop going and plays the user.
  auto answer = std::async(std::launch::async, [&] { return shell->confirm_dialog(request); });
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(pump_until([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) dialog = GTK_WIDGET(l->data);
    }
    g_list_free(all);
    return dialog != nullptr;
  }, 10s));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Quit Pexalo?");
  GtkMessageType kind{};
  g_object_get(dialog, "message-type", &kind, nullptr);
  EXPECT_EQ(kind, GTK_MESSAGE_WARNING);

  // The buttons are found by response code, so the test ties each label to what pressing it
  // answers and not to its position, which is checked separately.
  GtkWidget* confirm = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(confirm && cancel);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(confirm)), "Quit");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(cancel)), "Cancel");
  GtkAllocation a{}, b{};
  gtk_widget_get_allocation(confirm, &a);
  gtk_widget_get_allocation(cancel, &b);
  EXPECT_LT(a.x, b.x) << "the confirm button comes first";

  // The window asks for a border and a title only (no minimise or maximise button) and offers moving
  // and closing; the window manager offers no maximising.
  const unsigned long xid = xid_of(GTK_WINDOW(dialog));
  // Flags 0x3 say that functions and decorations are both given; functions 0x24 are move (0x4) and
  // close (0x20); decorations 0xa are border (0x2) and title (0x8).
  EXPECT_NE(run_command(fmt::format("xprop -id {} _MOTIF_WM_HINTS", xid)).find("= 0x3, 0x24, 0xa,"),
            std::string::npos);
  std::string actions;
  // The window manager writes this list after mapping the window. Waiting for the close action
  // shows that the list is there, without which the missing maximise actions would prove nothing.
  ASSERT_TRUE(pump_until([&] {
    actions = run_command(fmt::format("xprop -id {} _NET_WM_ALLOWED_ACTIONS", xid));
    return actions.find("_NET_WM_ACTION_CLOSE") != std::string::npos;
  }, 10s)) << actions;
  for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"}) {
    EXPECT_EQ(actions.find(action), std::string::npos) << actions;
  }

  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The response is handed over through the main loop, so the loop runs until the future is ready;
  // a plain get() here would stop the loop and could wait forever.
  ASSERT_TRUE(pump_until([&] { return answer.wait_for(0s) == std::future_status::ready; }, 10s));
  EXPECT_EQ(answer.get(), true);
}

// The popup menus this process shows, each as its items' labels without mnemonics ("---" for a
// separator). A web view's context menu is such a popup: a GtkMenu in a popup window of ours.
std::vector<std::vector<std::string>> open_menus() {
  std::vector<std::vector<std::string>> menus;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    // Menus stay among the top-level windows after they close, so only a mapped one counts as
    // open.
    if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
    std::vector<std::string> items;
    GList* entries = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* e = entries; e; e = e->next) {
      // Hidden entries are left out, so the result is what a user would see.
      if (!gtk_widget_get_visible(GTK_WIDGET(e->data))) continue;
      if (GTK_IS_SEPARATOR_MENU_ITEM(e->data)) {
        items.push_back("---");
        continue;
      }
      // The label can be null for an item without text. Underscores mark the mnemonic key, so
      // "_Copy" is listed as "Copy".
      std::string label = gtk_menu_item_get_label(GTK_MENU_ITEM(e->data)) ? gtk_menu_item_get_label(GTK_MENU_ITEM(e->data)) : "";
      std::erase(label, '_');
      items.push_back(label);
    }
    g_list_free(entries);
    menus.push_back(std::move(items));
  }
  g_list_free(all);
  return menus;
}

// Closes the menus that open_menus() would list, so that none is left holding the pointer when the
// test goes on to tear the windows down.
void close_open_menus() {
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) gtk_menu_popdown(GTK_MENU(child));
  }
  g_list_free(all);
}

TEST_F(ShellGtk, ARightClickOffersNoNavigationAndATextFieldKeepsItsEditingActions) {
  // Every context-menu request of every web view, counted before any handler sees it.
  static std::atomic<int> requests{0};
  const guint signal = g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(
      signal, 0, [](GSignalInvocationHint*, guint, const GValue*, gpointer) -> gboolean {
        ++requests;
        // TRUE keeps the hook installed for the next emission; FALSE would remove it after the
        // first.
        return TRUE;
      },
      nullptr, nullptr);

  // A text field and a plain block in the main page, where nothing else lies over them.
  ASSERT_TRUE(js("main",
                 "for (const [id, tag, left] of [['field', 'textarea', 40], ['plain', 'div', 420]]) {"
                 "  const e = document.createElement(tag); e.id = id;"
                 "  Object.assign(e.style, {position: 'fixed', left: left + 'px', top: '60px', width: '300px',"
                 "    height: '120px', zIndex: '2147483647', background: '#eee'});"
                 "  if (tag === 'textarea') e.value = 'some notes'; else e.textContent = 'plain text';"
                 "  document.body.appendChild(e);"
                 "} return true;"));
  gtk_window_present(shell->gtk_window("main"));
  const unsigned long xid = xid_of(shell->gtk_window("main"));
  // xprop prints "not found" until the window manager has set the property. Clicks sent before the
  // window is managed and focused could go elsewhere.
  ASSERT_TRUE(pump_until([&] {
    return run_command(fmt::format("xprop -id {} _NET_WM_STATE", xid)).find("not found") == std::string::npos &&
           shell->is_window_focused("main").value_or(false);
  }, 10s));
  int origin_x = 0, origin_y = 0;
  // Page coordinates are added to this screen position. For the block "plain", 420 from the left,
  // 60 from the top and 300 by 120 in size, the centre is 570 across and 120 down from here.
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view("main"))), &origin_x, &origin_y);

  // Right-clicks one element: the pointer moves there first so that the page sees it hover, then
  // the press and release go out; the test keeps the loop running while the web process answers.
  auto right_click = [&](const char* id) {
    const int before = requests.load();
    auto rect = js("main", fmt::format("const r = document.getElementById('{}').getBoundingClientRect();"
                                       "return [r.left + r.width / 2, r.top + r.height / 2];", id));
    ASSERT_TRUE(rect && rect->is_array()) << id;
    const int x = origin_x + static_cast<int>((*rect)[0].get<double>());
    const int y = origin_y + static_cast<int>((*rect)[1].get<double>());
    // xdotool runs on another thread so that this one can keep dispatching the X events it causes.
    auto moved = std::async(std::launch::async, [x, y] { return run_command(fmt::format("xdotool mousemove {} {}", x, y)); });
    ASSERT_TRUE(pump_until([&] { return moved.wait_for(0s) == std::future_status::ready; }, 10s));
    ASSERT_TRUE(pump_until([&] {
      auto hovered = js("main", fmt::format("return document.getElementById('{}').matches(':hover');", id));
      return hovered && *hovered == json(true);
    }, 10s)) << id << " never saw the pointer";
    auto clicked = std::async(std::launch::async, [] { return run_command("xdotool click 3"); });
    // Waits for the command to end and for the view to have asked for a menu. Without the second
    // condition, an empty menu list could just mean that the click had not arrived yet.
    ASSERT_TRUE(pump_until([&] { return clicked.wait_for(0s) == std::future_status::ready && requests.load() > before; }, 10s))
        << id << ": the web view never asked for a context menu";
    // The menu, if any, is shown within the request's own dispatch.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  };

  right_click("plain");
  EXPECT_TRUE(open_menus().empty()) << "a right-click outside a text field shows no menu at all";

  right_click("field");
  std::vector<std::vector<std::string>> menus;
  ASSERT_TRUE(pump_until([&] {
    menus = open_menus();
    return !menus.empty();
  }, 10s)) << "a text field's menu never appeared";
  ASSERT_EQ(menus.size(), 1u);
  const std::vector<std::string>& items = menus.front();
  // Entries are compared in lower case, so the allowed list does not depend on how WebKit
  // capitalises them.
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  for (const std::string& item : items) {
    const std::string l = lower(item);
    EXPECT_TRUE(l == "---" || l == "cut" || l == "copy" || l == "paste" || l == "paste as plain text" || l == "select all")
        << item;
  }
  // "Paste as plain text" is allowed above but not demanded here; these four have to be there.
  for (const char* needed : {"Cut", "Copy", "Paste", "Select All"}) {
    EXPECT_NE(std::find(items.begin(), items.end(), needed), items.end()) << needed;
  }
  // A separator at either end would be what remains of a group whose entries were taken out.
  EXPECT_NE(items.front(), "---");
  EXPECT_NE(items.back(), "---");
  close_open_menus();
  // The hook applies to the signal on all web views of the process and would otherwise go on
  // counting in later tests.
  g_signal_remove_emission_hook(signal, hook);
}

// The web processes this process started (WebKit's network process aside).
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the folders with all-digit names in /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The name stands in parentheses and may contain some itself, so its end is the last one in
    // the line. A process that has ended in the meantime gives an empty text and is skipped below.
    const auto close = stat.rfind(')');
    const auto open = stat.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    // Skips the parenthesis and the space after it, so the next two fields are the state and the
    // parent's id.
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    // The kernel keeps 15 characters of a process name, so WebKitWebProcess appears without its
    // last letter. State Z is a process that has ended but has not been collected yet, which must
    // not count as running.
    if (ppid == ::getpid() && state != "Z" && stat.substr(open + 1, close - open - 1) == "WebKitWebProces") {
      found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return found;
}

TEST_F(ShellGtk, AllWindowsShareOneWebProcessAndEveryWindowRecoversWhenItEnds) {
  const auto before = web_processes();
  ASSERT_EQ(before.size(), 1u) << "one web process for the four windows";
  for (const char* label : kLabels) {
    // The mark lives in the document, so a page that merely survived would still have it.
    ASSERT_TRUE(js(label, "window.__old_page = true; return true;")) << label;
    follow(label, "to-all");
  }

  // SIGKILL cannot be handled, so the process ends at once, as it would in a crash.
  ASSERT_EQ(::kill(before.front(), SIGKILL), 0);
  for (const char* label : kLabels) {
    // A page loaded afresh: the mark is gone and the bridge answers as this window again.
    EXPECT_TRUE(pump_until([&] {
      // The expression is false while the old mark is there and "undefined" before the bridge has
      // run; only a new page with its bridge gives "function".
      auto fresh = run_js(view(label), "return window.__old_page === undefined && typeof window.__PEXALO_EVENT__;", 2s);
      return fresh && *fresh == json("function");
    }, 30s)) << label << " did not come back";
    EXPECT_EQ(js(label, invoke_js("get_current_window_label")), (json{{"ok", true}, {"value", label}})) << label;
  }
  const auto after = web_processes();
  EXPECT_FALSE(after.empty());
  // The new process is not counted, only required to exist and to be a different one from the
  // process that was killed.
  EXPECT_EQ(std::count(after.begin(), after.end(), before.front()), 0);

  // The pages stay apart in the new process: an event to one window reaches only it. The new
  // pages follow only what they registered themselves: the old pages' "to-all" reaches nobody.
  record_events();
  ASSERT_TRUE(shell->emit_to("notification", "only-notification", 1));
  ASSERT_TRUE(pump_until([&] { return seen("notification").size() == 1; }));
  // Sent while no new page follows the name. If an old registration had survived, its page would
  // see this event as well and have one entry too many in the count below.
  ASSERT_TRUE(shell->emit_all("to-all", 2));
  for (const char* label : kLabels) follow(label, "to-all");
  ASSERT_TRUE(shell->emit_all("to-all", 3));
  for (const char* label : kLabels) {
    ASSERT_TRUE(pump_until([&] { return !seen(label).empty() && seen(label).back()[0] == "to-all"; })) << label;
    EXPECT_EQ(seen(label).back()[1], "3") << label;
    // The notification window holds only-notification and the "to-all" with 3, which makes 2; the
    // others hold just the latter.
    EXPECT_EQ(seen(label).size(), std::string_view(label) == "notification" ? 2u : 1u) << label;
  }
}

TEST_F(ShellGtk, AWindowShownAgainComesBackWhereItWasAndAGoneOneIsMadeAgain) {
  // The user moves the window (through the window manager, not the program), then it is hidden
  // and shown again. Places and visibility are read from the X server, not from GTK's cache.
  const unsigned long xid = xid_of(shell->gtk_window("main"));
  auto where = [xid] {
    std::smatch m;
    const std::string out = run_command(fmt::format("xdotool getwindowgeometry {}", xid));
    // Turns a line such as "Position: 300,200" into "300,200" and answers an empty string when the
    // command prints no position.
    return std::regex_search(out, m, std::regex("Position: (\\d+),(\\d+)")) ? m[1].str() + "," + m[2].str() : std::string();
  };
  auto viewable = [xid] { return xtest::describe_window(xid, "WM_NAME").viewable; };
  const std::string initial = where();
  auto moved = std::async(std::launch::async, [xid] { return run_command(fmt::format("xdotool windowmove {} 300 200", xid)); });
  std::string left_at;
  // The window manager's frame can shift the result away from 300,200, so the test takes the place
  // where the window ends up and only asks that it differs from the first one.
  ASSERT_TRUE(pump_until([&] {
    left_at = where();
    return moved.wait_for(0s) == std::future_status::ready && !left_at.empty() && left_at != initial;
  }, 10s)) << initial;
  ASSERT_TRUE(shell->hide_window("main"));
  // Waits for the X server to see the window go before showing it again; otherwise viewable()
  // could be true below from the time before it was hidden.
  ASSERT_TRUE(pump_until([&] { return !viewable(); }, 10s));
  ASSERT_TRUE(shell->show_window("main"));
  ASSERT_TRUE(pump_until(viewable, 10s));
  EXPECT_EQ(where(), left_at);

  // A destroyed main window is made again from the window table, hidden, with its page.
  gtk_widget_destroy(GTK_WIDGET(shell->gtk_window("main")));
  ASSERT_FALSE(shell->has_window("main"));
  ASSERT_TRUE(shell->create_window("main"));
  ASSERT_TRUE(shell->has_window("main"));
  EXPECT_EQ(shell->is_window_visible("main"), false);
  EXPECT_TRUE(wait_for_bridge("main"));
  EXPECT_STREQ(gtk_window_get_title(shell->gtk_window("main")), "Pexalo");
  // Only labels from the window table can be made; an unknown one is refused by the return value.
  EXPECT_FALSE(shell->create_window("nonexistent"));
}

TEST_F(ShellGtk, TheTrayIconIsWrittenInAPrivateFolderAndRefreshesRaiseNoCriticalWarning) {
  // Criticals of GTK and GObject while the tray is made and refreshed.
  static std::atomic<int> criticals{0};
  // Only the first message is kept, as later ones are often its consequences; it is printed if the
  // count is not 0.
  static std::string first_critical;
  std::vector<std::pair<const char*, guint>> handlers;
  for (const char* domain : {"Gtk", "GLib-GObject", "GLib", "libayatana-appindicator", "LIBDBUSMENU-GTK"}) {
    // The handlers take the place of GLib's default output for these domains, so their ids are
    // kept and the handlers removed once the refreshes are over.
    handlers.emplace_back(domain, g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL),
                                                    [](const gchar* d, GLogLevelFlags, const gchar* m, gpointer) {
                                                      if (criticals++ == 0) first_critical = fmt::format("{}: {}", d, m);
                                                    },
                                                    nullptr));
  }
  // A link where a shared folder's predictable name would be: the shell never writes through it.
  const std::filesystem::path victim = tmp.path() / "victim";
  { std::ofstream(victim) << "untouched"; }
  std::filesystem::create_symlink(victim, tmp.path() / "pexalo-tray.png");

  TrayIcon icon{kTrayMarkSize, kTrayMarkSize, draw_tray_mark_rgba()};
  ASSERT_TRUE(shell->set_tray_icon(icon));
  const TrayMenu idle{"", {{"show", "Open Pexalo", true, false}, {"take_notes", "Start Note Taking", true, false},
                           {"", "", true, true}, {"quit", "Quit Completely", true, false}}};
  const TrayMenu recording{"", {{"finalize_meeting", "Finalize Meeting", true, false}, {"show", "Open Pexalo", true, false},
                                {"", "", true, true}, {"quit", "Quit Completely", true, false}}};
  // The labels the icon's menu shows, in order.
  auto shown = [&] {
    std::vector<std::string> labels;
    GList* entries = gtk_container_get_children(GTK_CONTAINER(shell->tray_gtk_menu()));
    for (GList* e = entries; e; e = e->next) {
      if (!gtk_widget_get_visible(GTK_WIDGET(e->data))) continue;
      labels.push_back(GTK_IS_SEPARATOR_MENU_ITEM(e->data) ? "---" : gtk_menu_item_get_label(GTK_MENU_ITEM(e->data)));
    }
    g_list_free(entries);
    return labels;
  };
  for (int i = 0; i < 4; ++i) {
    // Gives idle, recording, idle, recording, so each menu is put up both as a replacement and as
    // one that gets replaced. Both have four entries, and a leftover one would make the list
    // longer.
    const TrayMenu& menu = i % 2 ? recording : idle;
    ASSERT_TRUE(shell->set_tray_menu(menu));
    // Lets the work caused by the refresh finish, since a critical message could also come from a
    // callback that runs later.
    pump_until([] { return !g_main_context_pending(nullptr); }, 5s);
    std::vector<std::string> expected;
    for (const TrayMenuItem& item : menu.items) expected.push_back(item.separator ? "---" : item.label);
    EXPECT_EQ(shown(), expected) << "refresh " << i;
  }
  for (auto& [domain, id] : handlers) g_log_remove_handler(domain, id);
  EXPECT_EQ(criticals.load(), 0) << first_critical;

  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
    // The dash at the end keeps out the link made above, whose name goes on with a dot.
    if (entry.path().filename().string().starts_with("pexalo-tray-")) folders.push_back(entry.path());
  }
  ASSERT_EQ(folders.size(), 1u);
  struct stat folder{};
  // lstat looks at the entry itself, so a link to a folder would fail the check instead of passing
  // for its target.
  ASSERT_EQ(::lstat(folders[0].c_str(), &folder), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  // Access for the owner alone, for the folder here and for the file in it below.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folders[0])) files.push_back(entry.path());
  // A single file after an icon and four menus: refreshing the menu leaves no further files
  // behind.
  ASSERT_EQ(files.size(), 1u);
  struct stat file{};
  ASSERT_EQ(::lstat(files[0].c_str(), &file), 0);
  EXPECT_TRUE(S_ISREG(file.st_mode));
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  GdkPixbuf* png = gdk_pixbuf_new_from_file(files[0].c_str(), nullptr);
  ASSERT_TRUE(png);
  EXPECT_EQ(gdk_pixbuf_get_width(png), 64);
  EXPECT_EQ(gdk_pixbuf_get_height(png), 64);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(png));
  g_object_unref(png);
  std::ifstream in(victim);
  // Writing through the link would have replaced this text.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched");

  // The folder goes with the shell.
  shell.reset();
  EXPECT_FALSE(std::filesystem::exists(folders[0]));
}

TEST_F(ShellGtk, TheIndicatorsStandInIconComesUpWhereNoStatusNotifierHostRuns) {
  // No status-notifier host runs in the test environment: a moment after it is made, the
  // indicator puts up a stand-in icon of its own, which looks for the icon's folder in the icon
  // theme's search path. The guard faults on any read past that list's end.
  xtest::GuardedSearchPath guard;
  ASSERT_TRUE(shell->set_tray_icon(TrayIcon{kTrayMarkSize, kTrayMarkSize, draw_tray_mark_rgba()}));
  ASSERT_TRUE(shell->set_tray_menu(TrayMenu{"", {{"show", "Open Pexalo", true, false}}}));
  // Taken after the tray is set up, so only a lookup made later by the main loop ends the wait,
  // not one from the calls above.
  const int before = guard.lists_handed_out();
  EXPECT_TRUE(pump_until([&] { return guard.lists_handed_out() > before; }, 10s))
      << "the stand-in icon never looked at the search path";
  // A new image is looked up the same way.
  ASSERT_TRUE(shell->set_tray_icon(TrayIcon{kTrayMarkSize, kTrayMarkSize, draw_tray_mark_rgba()}));
  // There is nothing to wait for here; the pause lets the second lookup happen while the guard is
  // still in place.
  pump_for(200ms);
}

TEST(ShellOrigin, OnlyTheApplicationsSchemeAndHostAreItsOwnOrigin) {
  // Scheme and host are compared without regard to case, and what follows the host (a path, a
  // query or a fragment) does not matter.
  for (const char* url : {"pexalo://localhost", "pexalo://localhost/", "pexalo://localhost/overlay?x=1",
                          "PEXALO://LOCALHOST/index.html", "pexalo://localhost#top"}) {
    EXPECT_TRUE(is_app_origin_url(url)) << url;
  }
  // Comparing only the beginning would let in the longer host name and the one with a port. A port
  // makes another origin, and auth-success is another host under the same scheme.
  for (const char* url : {"pexalo://localhost.evil.example/", "pexalo://localhost:8080/", "pexalo://auth-success",
                          "http://localhost/", "https://pexalo://localhost/", "pexalo:/localhost/", "about:blank", ""}) {
    EXPECT_FALSE(is_app_origin_url(url)) << url;
  }
  // The path may come with or without its leading slash; the result has exactly one.
  EXPECT_EQ(app_url_for("index.html"), "pexalo://localhost/index.html");
  EXPECT_EQ(app_url_for("/overlay"), "pexalo://localhost/overlay");
}

}  // namespace
}  // namespace pexalo::linux_platform
