// The start-up sequence on the fake shell: the setup hook's order and where it stops, the locale
// it settles on, the second-launch handler, deep links, the extension order and the build-time
// context thread.

#include "startup/startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/locale.hpp"
#include "base/clock.hpp"
#include "base/executor.hpp"
#include "base/log.hpp"
#include "platform/fake/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "unit/startup/startup_fake_steps.hpp"

namespace pexalo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Log lines are matched on this target, so a record written under another target never shows up in
// startup_lines().
constexpr std::string_view kStartupTarget = "pexalo::startup";

using LocaleLoad = std::expected<std::expected<std::optional<std::string>, std::string>, AppError>;

// The app holds raw pointers to the sibling members here, so app is declared after the ones it
// points to and is destroyed before them. The steps, deep links and log capture live for a whole
// test, so anything recorded adds up across repeated setup runs unless the test clears it.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    for (const char* label : {"main", "overlay", "notification", "ask-pexalo-panel"}) shell.add_window(label);
    clock.set_auto_advance(true);
    app.shell = &shell;
    app.container = std::make_shared<Container>();
    app.executor = &executor;
    app.clock = &clock;
    app.hooks = &hooks;
    app.data_dir = dir.path();
  }
  // The executor is shut down before any member is destroyed, while the shell, clock and app are
  // still alive for work that may be using them.
  ~StartupTest() override { executor.shutdown(); }

  // The argument has three layers: an outer error means the locale worker could not start, an
  // inner error means the store could not be read, and an empty optional means no locale was
  // stored. The lambda keeps its own copy, so it does not depend on the parameter's lifetime.
  std::expected<void, AppError> run_setup(LocaleLoad locale = std::optional<std::string>("sv")) {
    return setup_handler(app, SetupHookParts{.steps = &steps,
                                             .deep_links = &deep_links,
                                             .load_locale = [locale](App&) { return locale; }});
  }

  std::vector<std::string> startup_lines(LogLevel level) const { return capture->messages(level, kStartupTarget); }

  TempDir dir;
  FakeShell shell;
  ManualClock clock;
  NullDesktopHooks hooks;
  TaskExecutor executor;
  App app;
  RecordingSetupSteps steps;
  DeepLinks deep_links;
  ScopedLogCapture capture;
};

// The expected order is also an index: a step's position plus one is the number of calls made once
// it has run. create_services is not in the list, because the setup hook is expected not to call
// it.
const std::vector<std::string> kAllSetupSteps = {
    "initialize_windows",          "create_system_tray",
    "setup_tray_event_handler",    "setup_quit_handler",
    "verify_autostart_on_startup", "setup_notification_event_listeners",
    "register_global_shortcuts",   "start_session_recovery",
};

TEST_F(StartupTest, SetupRunsEveryStepInOrderAndSettlesOnTheStoredLocale) {
  ASSERT_TRUE(run_setup());
  EXPECT_EQ(steps.calls, kAllSetupSteps);
  EXPECT_EQ(get_current_locale(), normalize_locale("sv"));
  // ElementsAre fixes the whole Info output, so an added, missing or reordered line fails the
  // test. The loaded line carries the raw value, the initialized line the normalized one.
  EXPECT_THAT(startup_lines(LogLevel::Info),
              ElementsAre("Application setup starting", "Loaded effective locale: sv",
                          "Locale system initialized with locale: " + normalize_locale("sv"),
                          "Quit handler configured (Ctrl+Q, SIGTERM, SIGHUP, logind) - preserving reopen functionality",
                          "Application setup complete"));
}

TEST_F(StartupTest, SetupWithoutAStoredLocaleUsesTheSystemLanguage) {
  // An empty optional inside two successful layers is a valid answer, not a failure, and leads to
  // the system language.
  ASSERT_TRUE(run_setup(std::optional<std::string>()));
  EXPECT_EQ(get_current_locale(), normalize_locale(get_system_locale()));
  EXPECT_THAT(startup_lines(LogLevel::Info),
              ::testing::Contains("Loaded effective locale: " + get_system_locale()));
}

TEST_F(StartupTest, AnUnreadableLocaleStoreOnlyWarnsAndStartUpGoesOn) {
  set_locale("da");
  // The locale is read back after being set, so the later comparison does not depend on how
  // set_locale stores "da".
  const std::string before = get_current_locale();
  // The error sits in the inner layer, so the outer one still holds a value and setup is expected
  // to succeed with a warning.
  ASSERT_TRUE(run_setup(std::expected<std::optional<std::string>, std::string>(
      std::unexpected("Failed to get store: settings.json is a folder"))));
  EXPECT_EQ(steps.calls, kAllSetupSteps);
  // The failed load leaves the locale that was in place.
  EXPECT_EQ(get_current_locale(), before);
  EXPECT_THAT(startup_lines(LogLevel::Warn),
              ElementsAre("Failed to load effective locale, using system default: Failed to get store: settings.json is a "
                          "folder"));
}

TEST_F(StartupTest, EachFallibleStepStopsStartUpWithItsErrorAndNothingAfterItRuns) {
  struct Row {
    std::string failing;
    size_t steps_run;  // of kAllSetupSteps, up to and including the failing one
  };
  // Only steps that return a result can stop start-up, so the void ones have no row. They still
  // count: setup_quit_handler is fourth because setup_tray_event_handler runs before it.
  for (const Row& row : {Row{"initialize_windows", 1}, Row{"create_system_tray", 2}, Row{"setup_quit_handler", 4},
                         Row{"register_global_shortcuts", 7}}) {
    SCOPED_TRACE(row.failing);
    // One steps object serves all rows, so the calls of the previous row must go before the next
    // run is compared.
    steps.calls.clear();
    steps.failing = row.failing;
    capture.sink().clear();
    auto result = run_setup();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), RecordingSetupSteps::error_for(row.failing));
    // The expected calls are a prefix of the full list. For create_system_tray the count is 2,
    // giving initialize_windows and create_system_tray.
    EXPECT_EQ(steps.calls, std::vector<std::string>(kAllSetupSteps.begin(), kAllSetupSteps.begin() + row.steps_run));
    EXPECT_THAT(startup_lines(LogLevel::Info), ::testing::Not(::testing::Contains("Application setup complete")));
  }
}

TEST_F(StartupTest, ALocaleWorkerThatCannotStartStopsStartUpBeforeAnyStep) {
  // This error is in the outer layer, which aborts setup, unlike an unreadable store, which only
  // warns.
  auto result = run_setup(std::unexpected(AppError::io("Resource temporarily unavailable")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), AppError::io("Resource temporarily unavailable").display());
  EXPECT_THAT(steps.calls, IsEmpty());
}

TEST_F(StartupTest, TheStoredLocaleIsReadOffTheMainThreadFromTheSettingsStore) {
  {
    // The stream is a temporary in its own statement, so the file is closed and its content
    // flushed before the loader opens it.
    std::ofstream(dir.path() / "settings.json") << R"({"user_locale":"es"})";
  }
  auto loaded = load_stored_locale_on_thread(app);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(*loaded);
  EXPECT_EQ(**loaded, std::optional<std::string>("es"));
}

TEST_F(StartupTest, SecondLaunchShowsUnminimisesAndFocusesTheMainWindowWhateverItsArguments) {
  // One failing show_window call checks that the handler carries on to unminimize and focus
  // regardless of the result.
  shell.fail("show_window", "not mapped", 1);
  shell.clear_calls();
  handle_forwarded_launch(app, deep_links, {"--hidden"});
  shell.drain_main();
  EXPECT_THAT(shell.calls(), ElementsAre("show_window main", "unminimize_window main", "focus_window main"));
  EXPECT_THAT(startup_lines(LogLevel::Info), ElementsAre("Focused main window due to new instance attempt"));
  EXPECT_THAT(shell.events_named(kDeepLinkEvent), IsEmpty());
}

TEST_F(StartupTest, SecondLaunchWithoutAMainWindowDoesNothing) {
  shell.remove_window("main");
  shell.clear_calls();
  handle_second_launch(app);
  EXPECT_THAT(shell.calls(), IsEmpty());
  EXPECT_THAT(startup_lines(LogLevel::Info), IsEmpty());
}

TEST_F(StartupTest, ASecondLaunchWithDeepLinksDeliversThemAsOneEventToPagesAndTheListener) {
  ASSERT_TRUE(run_setup());
  // The schemes decide which launch arguments count as links; without them the arguments below
  // could not be told from ordinary ones.
  deep_links.set_schemes({"pexalo", "com.pexalo.desktop"});
  std::vector<std::string> observed;
  deep_links.on_current_changed([&](const std::vector<std::string>& urls) { observed = urls; });
  (void)shell.hide_window("main");
  capture.sink().clear();

  // Of the four arguments two survive: "--hidden" has no known scheme, and "pexalo:" has nothing
  // after its colon.
  handle_forwarded_launch(app, deep_links,
                          {"--hidden", "pexalo://auth/callback?token=s3cret", "pexalo:", "com.pexalo.desktop:/m/1#x"});

  const std::vector<std::string> links = {"pexalo://auth/callback?token=s3cret", "com.pexalo.desktop:/m/1#x"};
  auto events = shell.events_named(kDeepLinkEvent);
  ASSERT_EQ(events.size(), 1u);
  // Pages, current() and the listener all get the full addresses, query and fragment included;
  // only the log line is shortened.
  EXPECT_EQ(events[0].payload, nlohmann::json(links));
  EXPECT_EQ(deep_links.current(), links);
  EXPECT_EQ(observed, links);
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_TRUE(shell.window("main")->focused);
  const auto info = startup_lines(LogLevel::Info);
  EXPECT_THAT(info, ::testing::Contains("Deep link received: [pexalo://auth/callback, com.pexalo.desktop:/m/1]"));
  // A query can carry a token, so the log text must end before "?" or "#". No Info line may
  // contain the token's value.
  for (const auto& line : info) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(StartupTest, DeepLinkPayloadsThatAreNotListsOfAddressesAreDroppedSilently) {
  (void)shell.hide_window("main");
  shell.clear_calls();
  // The third payload holds one valid address and a number: a single wrong element rejects the
  // whole list, not just that element.
  for (const char* payload : {R"("pexalo://x")", R"({"url":"pexalo://x"})", R"(["pexalo://x", 3])", "null"}) {
    SCOPED_TRACE(payload);
    handle_deep_link_event(app, nlohmann::json::parse(payload));
  }
  EXPECT_THAT(shell.calls(), IsEmpty());
  // This looks at all captured records, whatever their level or target, so even a debug line would
  // fail it.
  EXPECT_THAT(capture->records(), IsEmpty());
}

TEST_F(StartupTest, ADeepLinkWhoseWindowCannotBeShownLogsAndDoesNotFocus) {
  shell.fail("show_window", "gone", 1);
  handle_deep_link_event(app, nlohmann::json::array({"pexalo://x"}));
  EXPECT_THAT(startup_lines(LogLevel::Error), ElementsAre("Failed to show window: gone"));
  EXPECT_FALSE(shell.window("main")->focused);

  // The earlier show_window failure was good for one call, so this time the window is shown and
  // focusing is what fails. The capture is not cleared, hence both errors in the final list.
  shell.fail("focus_window", "refused", 1);
  handle_deep_link_event(app, nlohmann::json::array({"pexalo://x"}));
  EXPECT_THAT(startup_lines(LogLevel::Error), ElementsAre("Failed to show window: gone", "Failed to focus window: refused"));
}

TEST(DeepLinksTest, OnlyAddressesOfTheSchemesCount) {
  DeepLinks links;
  links.set_schemes({"pexalo", "com.pexalo.desktop"});
  EXPECT_THAT(links.links_in({"pexalo://a", "pexalo:", "pexalox://a", "--hidden", "xpexalo://a",
                              "com.pexalo.desktop:b", "PEXALO://a", "/home/u/pexalo://a"}),
              ElementsAre("pexalo://a", "com.pexalo.desktop:b"));
}

TEST(ExtensionsTest, AreSetUpInTheirFixedOrderUntilOneFailsOrEndsTheProcess) {
  std::vector<std::string> order;
  // The returned step copies its name and outcome, since record's parameters are gone by the time
  // it runs, but refers to the shared order list, so clearing that list also serves steps built
  // earlier.
  auto record = [&order](std::string name, std::expected<ExtensionOutcome, AppError> outcome =
                                               ExtensionOutcome::Continue) -> ExtensionSetup {
    return [&order, name, outcome] {
      order.push_back(name);
      return outcome;
    };
  };
  ShellExtensions all{record("log"),    record("store"),  record("single_instance"), record("deep_link"),
                      record("autostart"), record("dialog"), record("fs"), record("process"),
                      record("updater"), record("panels")};
  ASSERT_EQ(register_extensions(all), ExtensionOutcome::Continue);
  EXPECT_THAT(order, ElementsAre("log", "store", "single_instance", "deep_link", "autostart", "dialog", "fs",
                                 "process", "updater", "panels"));

  order.clear();
  // EndProcess is a successful outcome rather than an error, yet it stops the sequence just the
  // same. The step that asked for it is still recorded.
  all.single_instance = record("single_instance", ExtensionOutcome::EndProcess);
  EXPECT_EQ(register_extensions(all), ExtensionOutcome::EndProcess);
  EXPECT_THAT(order, ElementsAre("log", "store", "single_instance"));

  order.clear();
  // Restoring Continue lets the run get past this step, so that deep_link is the one that stops
  // it.
  all.single_instance = record("single_instance");
  all.deep_link = record("deep_link", std::unexpected(AppError::deep_link("no scheme")));
  EXPECT_EQ(register_extensions(all), std::unexpected(AppError::deep_link("no scheme")));
  EXPECT_THAT(order, ElementsAre("log", "store", "single_instance", "deep_link"));
}

TEST(ContextThreadTest, TheContextIsBuiltOnAThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  bool other_thread = false;
  const auto caller = pthread_self();
  auto built = create_context_on_thread([&]() -> std::expected<BuildContext, std::string> {
    pthread_attr_t attr;
    // The attributes are read from inside the factory, because they must describe the thread that
    // runs it. The results are written through references and read only after the call has
    // returned.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(caller, pthread_self());
    return create_build_context();
  });
  ASSERT_TRUE(built) << built.error().text;
  EXPECT_TRUE(other_thread);
  // The system may give a thread more stack than was asked for, so the constant is a lower bound.
  EXPECT_GE(stack, kContextThreadStackBytes);
  EXPECT_FALSE(built->package.identifier.empty());
}

TEST(ContextThreadTest, AFailedOrThrowingFactoryIsACreationFailure) {
  auto failed = create_context_on_thread([]() -> std::expected<BuildContext, std::string> {
    return std::unexpected("bad window table");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ContextFailure::Kind::Creation);
  EXPECT_EQ(failed.error().text, "The generated build-time context failed during creation: bad window table");

  // An exception that leaves a thread's function ends the process, so it has to be caught there
  // and turned into the same kind of message as a returned error.
  auto thrown = create_context_on_thread([]() -> std::expected<BuildContext, std::string> {
    throw std::runtime_error("out of memory");
  });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().text, "The generated build-time context failed during creation: out of memory");
}

}  // namespace
}  // namespace pexalo
