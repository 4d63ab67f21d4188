/*
 * Tests the minimum version check and what follows from it. The gate asks a loopback service
 * whether the running version is supported; if not, features are restricted at once, or the
 * restriction is deferred while a recording runs and applied by a later re-check. Desktop hook
 * calls and emitted events go into one shared sequence, each marked with whether the restriction
 * flag was already set, so the tests can compare the exact order of steps. The last fixture adds
 * an updater and follows the start-up task from the version check to the update check.
 */
#include "app/version_gate.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/updater.hpp"
#include "base/log.hpp"
#include "platform/fake/fake_desktop_hooks.hpp"
#include "platform/fake/fake_shell.hpp"
#include "support/loopback_server.hpp"
#include "support/minisign_test_key.hpp"
#include "support/wait.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kCheckPath = "/api/version/check/";

// Records every request the gate makes. With `shorten_timeout`, sends it with a much shorter
// time-out, so that a slow service is shown without waiting five real seconds.
class ObservingHttpClient : public HttpClient {
 public:
  // The request is noted before it is sent, so seen() already counts one that is still waiting for
  // its answer. The lock is released before sending; held longer, it would block seen() and other
  // senders until the service answers.
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const override {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(request);
    }
    // The copy is changed, not the recorded request, so seen() keeps the time-out the gate asked
    // for.
    HttpRequest sent = request;
    if (shorten_timeout) sent.timeout = 500ms;
    return HttpClient::send(sent);
  }
  std::atomic<bool> shorten_timeout{false};
  std::vector<HttpRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<HttpRequest> seen_;
};

// Desktop hooks and emitted events in one sequence, with the restriction flag as each hook saw it.
class SequenceHooks {
 public:
  // Subscribes to the fake's calls, so each hook adds itself to the sequence. The callback holds
  // this object's address and the state is kept by reference: the object must stay where it is,
  // and the state must outlive it.
  explicit SequenceHooks(AppState& state) : state_(state) {
    fake.on_call([this](const std::string& call) { add(call); });
  }
  FakeDesktopHooks fake;
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    // The flag is read at the moment of the call. A hook that ran before the flag was set appears
    // without the suffix, and the comparison with the expected sequence fails.
    if (state_.features_restricted->load()) call += " (restricted)";
    sequence_.push_back(std::move(call));
  }
  std::vector<std::string> sequence() const {
    std::lock_guard lock(mutex_);
    return sequence_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    sequence_.clear();
  }

 private:
  AppState& state_;
  mutable std::mutex mutex_;
  std::vector<std::string> sequence_;
};

enum class Recording { Idle, Running, FinalizationFailed, DiscardFailed };

// Wires an App from fakes, with a real HTTP client talking to a local server. Tests choose the
// service's answer with answer() and the recording state with set_recording(), run a check, and
// compare the flags and the sequence.
class VersionGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.shell = &shell;
    app.container = container;
    app.container->http_client = http;
    app.executor = &executor;
    app.clock = &clock;
    app.hooks = &hooks.fake;
    app.version_gate = std::make_shared<VersionGate>(
        VersionGateOptions{[this] { return server.base_url(); }, "1.4.0", std::chrono::milliseconds(5000)});
    shell.add_window("main", FakeWindow{.visible = false});
    shell.on_emit([this](const EmittedEvent& e) { hooks.add("emit " + e.name + " " + e.payload.dump()); });
  }

  void answer(int status, std::string body) {
    // Status and body are captured by value, because the handler runs after this call has
    // returned. A later call replaces the answer, which lets a test give two checks different
    // results.
    server.on("GET", kCheckPath, [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }

  void set_recording(Recording r) {
    auto s = app.container->state->recording_state->write();
    // is_recording is true for every value except Idle. A failed finalization or discard thus sets
    // two flags, which lets the tests show that is_recording alone does not defer a restriction.
    s->is_recording = r != Recording::Idle;
    s->finalization_failed = r == Recording::FinalizationFailed;
    s->discard_failed = r == Recording::DiscardFailed;
  }

  bool restricted() const { return app.container->state->features_restricted->load(); }
  bool deferred() const { return app.container->state->version_check_deferred->load(); }

  test::LoopbackServer server;
  std::shared_ptr<ObservingHttpClient> http = std::make_shared<ObservingHttpClient>();
  FakeShell shell;
  TaskExecutor executor;
  ManualClock clock;
  std::shared_ptr<Container> container = std::make_shared<Container>();
  // Must stay below container: members are initialised in the order of declaration, and this one
  // dereferences it.
  SequenceHooks hooks{*container->state};
  App app;
};

using VersionGateFixture = VersionGateTest;

// The flag is set before the first hook runs, so all six entries carry the suffix. The first four
// come from apply_feature_restrictions(); the event and the main window follow in the check
// itself.
const std::vector<std::string> kRestrictionSequence = {
    "hide_ask_panel (restricted)", "close_notification_panel (restricted)", "stop_mic_monitoring (restricted)",
    "update_system_tray_menu (restricted)", R"(emit version-unsupported "2.0.0" (restricted))",
    "show_main_window (restricted)"};

TEST_F(VersionGateFixture, AnswersAgainstRecordingStates) {
  const std::string supported = R"({"supported":true,"min_version":"1.0.0"})";
  const std::string unsupported = R"({"min_version":"2.0.0","supported":false,"message":"ignored"})";
  struct Case {
    std::string name;
    int status;
    std::string body;
    Recording recording;
    std::expected<VersionCheckResponse, std::string> expected;
    bool restricted;
    bool deferred;
    std::vector<std::string> sequence;
  };
  // A 503 counts as supported with an empty minimum version, so an unavailable service locks
  // nobody out, while a 200 answer that cannot be read is an error. Error texts are compared by
  // their beginning, which leaves the end of the message open for text that is not JSON.
  const std::vector<Case> cases = {
      {"supported", 200, supported, Recording::Running, VersionCheckResponse{true, "1.0.0"}, false, false, {}},
      {"unsupported, idle", 200, unsupported, Recording::Idle, VersionCheckResponse{false, "2.0.0"}, true, false,
       kRestrictionSequence},
      {"unsupported, recording", 200, unsupported, Recording::Running, VersionCheckResponse{false, "2.0.0"}, false,
       true, {R"(emit version-unsupported "2.0.0")"}},
      {"unsupported, finalization failed", 200, unsupported, Recording::FinalizationFailed,
       VersionCheckResponse{false, "2.0.0"}, true, false, kRestrictionSequence},
      {"unsupported, discard failed", 200, unsupported, Recording::DiscardFailed, VersionCheckResponse{false, "2.0.0"},
       true, false, kRestrictionSequence},
      {"503", 503, "down", Recording::Idle, VersionCheckResponse{true, ""}, false, false, {}},
      {"missing key", 200, R"({"supported":false})", Recording::Idle,
       std::unexpected("Failed to parse version check response: missing field `min_version`"), false, false, {}},
      {"not JSON", 200, "<html>", Recording::Idle,
       std::unexpected(std::string("Failed to parse version check response: ")), false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh start for every answer.
    container->state->features_restricted->store(false);
    // Both flags live in the container shared by all rows; a restriction left from an earlier row
    // would mark the hooks of this one.
    container->state->version_check_deferred->store(false);
    hooks.clear();
    shell.add_window("main", FakeWindow{.visible = false});
    answer(c.status, c.body);
    set_recording(c.recording);

    auto r = check_and_restrict_if_unsupported(app);
    ASSERT_EQ(r.has_value(), c.expected.has_value()) << (r ? json(*r).dump() : r.error());
    if (r) {
      EXPECT_EQ(*r, *c.expected);
    } else {
      EXPECT_TRUE(r.error().starts_with(c.expected.error())) << r.error();
    }
    EXPECT_EQ(restricted(), c.restricted);
    EXPECT_EQ(deferred(), c.deferred);
    EXPECT_EQ(hooks.sequence(), c.sequence);
  }
}

TEST_F(VersionGateFixture, RequestIsAnUnauthenticatedGetWithTheEncodedVersionAndFiveSeconds) {
  app.version_gate = std::make_shared<VersionGate>(
      VersionGateOptions{[this] { return server.base_url(); }, "1.4.0-beta.1+exp.sha", std::chrono::milliseconds(5000)});
  answer(200, R"({"supported":true,"min_version":"1.0.0"})");
  ScopedLogCapture cap;
  ASSERT_TRUE(check_and_restrict_if_unsupported(app));
  auto seen = http->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // The plus sign has to be sent as %2B, because a plain plus in a query string is read as a space
  // and the service would see another version. The decoded parameter below confirms the round
  // trip.
  EXPECT_EQ(seen[0].url, server.base_url() + "/api/version/check/?platform=desktop&version=1.4.0-beta.1%2Bexp.sha");
  EXPECT_EQ(seen[0].timeout, std::chrono::milliseconds(5000));
  auto received = server.requests_to(kCheckPath);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].param("version"), "1.4.0-beta.1+exp.sha");
  EXPECT_EQ(received[0].param("platform"), "desktop");
  EXPECT_FALSE(received[0].has_header("Authorization"));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "[VersionCheck] Checking min version: 1.4.0-beta.1+exp.sha against " +
                                                server.base_url()));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "[VersionCheck] Version 1.4.0-beta.1+exp.sha is supported"));
}

TEST_F(VersionGateFixture, FailuresRestrictNothingAndEmitNothing) {
  // Slower than the request's time-out.
  http->shorten_timeout = true;
  // The handler holds its answer back until release(), so the client's shortened 500 ms time-out
  // ends the call. Without the release() below, the handler would stay blocked.
  server.on("GET", kCheckPath, [this](const httplib::Request&, httplib::Response& res) {
    server.block_until_released();
    res.status = 200;
  });
  auto slow = check_and_restrict_if_unsupported(app);
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().starts_with("Version check request failed: operation timed out")) << slow.error();
  server.release();

  // No service at all.
  app.version_gate = std::make_shared<VersionGate>(
      VersionGateOptions{[] { return std::string("http://127.0.0.1:1"); }, "1.4.0", std::chrono::milliseconds(5000)});
  auto refused = check_and_restrict_if_unsupported(app);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Version check request failed: connection error")) << refused.error();

  app.container = nullptr;
  EXPECT_EQ(check_and_restrict_if_unsupported(app).error(), "Container not available");

  EXPECT_TRUE(hooks.sequence().empty());
  EXPECT_TRUE(shell.events_named("version-unsupported").empty());
}

TEST_F(VersionGateFixture, VisibleMainWindowIsNotShownAgainAndRepeatedChecksEmitAgain) {
  shell.add_window("main", FakeWindow{.visible = true});
  answer(200, R"({"supported":false,"min_version":"2.0.0"})");
  ASSERT_TRUE(check_and_restrict_if_unsupported(app));
  // The second check runs with the restriction already in force and still emits, so the event
  // count is 2.
  ASSERT_TRUE(check_and_restrict_if_unsupported(app));
  auto seq = hooks.sequence();
  EXPECT_EQ(std::count(seq.begin(), seq.end(), "show_main_window (restricted)"), 0);
  EXPECT_EQ(shell.events_named("version-unsupported").size(), 2u);
  EXPECT_TRUE(restricted());

  // A window whose visibility cannot be read counts as visible.
  shell.add_window("main", FakeWindow{.visible = false});
  shell.fail("is_window_visible", "no such surface");
  ASSERT_TRUE(check_and_restrict_if_unsupported(app));
  seq = hooks.sequence();
  EXPECT_EQ(std::count(seq.begin(), seq.end(), "show_main_window (restricted)"), 0);
}

// Forces an overlap instead of hoping for one: the service holds the first request, the other
// pages join while it is held, and then the answer is let go. Four calls with one recorded request
// show that the late ones waited for the first one's result.
TEST_F(VersionGateFixture, PagesAskingAtTheSameTimeShareOneRequestAndEachGetsTheAnswer) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  server.on("GET", kCheckPath, [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    res.set_content(R"({"supported": true, "min_version": "1.0.0"})", "application/json");
  });
  constexpr int kPages = 4;
  std::vector<std::future<VersionCheckResult>> answers;
  answers.push_back(std::async(std::launch::async, [this] { return check_min_version_shared(app); }));
  ASSERT_TRUE(test::wait_until([&] { return http->seen().size() == 1; }));
  for (int i = 1; i < kPages; ++i) {
    answers.push_back(std::async(std::launch::async, [this] { return check_min_version_shared(app); }));
  }
  // The page that sent the request is not counted as waiting, so with four pages the number to
  // wait for is 3. Releasing earlier could let a late page start a request of its own.
  ASSERT_TRUE(test::wait_until([&] { return app.version_gate->waiting() == kPages - 1; }));
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  for (auto& a : answers) EXPECT_EQ(a.get(), (VersionCheckResult{VersionCheckResponse{true, "1.0.0"}}));
  EXPECT_EQ(http->seen().size(), 1u);

  // Once it has ended, the next check asks again.
  EXPECT_TRUE(check_min_version_shared(app));
  EXPECT_EQ(http->seen().size(), 2u);
}

TEST_F(VersionGateFixture, FailedEmissionIsLoggedAndTheCheckGoesOn) {
  answer(200, R"({"supported":false,"min_version":"2.0.0"})");
  shell.fail("emit_all", "webview gone");
  ScopedLogCapture cap;
  auto r = check_and_restrict_if_unsupported(app);
  ASSERT_TRUE(r);
  EXPECT_TRUE(cap->contains(LogLevel::Error, "[VersionCheck] Failed to emit version-unsupported event: webview gone"));
  auto seq = hooks.sequence();
  EXPECT_EQ(seq.back(), "show_main_window (restricted)");
}

TEST_F(VersionGateFixture, EachRestrictionStepThatFailsIsLoggedWithItsOwnLineAndTheOthersStillRun) {
  const std::pair<const char*, const char*> rows[] = {
      {"hide_ask_panel", "Failed to hide Ask Pexalo panel on restriction: window gone"},
      {"close_notification_panel", "Failed to close notification panel on restriction: window gone"},
      {"stop_mic_monitoring", "Failed to stop mic monitoring on restriction: window gone"},
      {"update_system_tray_menu", "Failed to update system tray menu: window gone"},
  };
  for (const auto& [hook, line] : rows) {
    SCOPED_TRACE(hook);
    hooks.clear();
    hooks.fake.clear_failures();
    hooks.fake.fail(hook, "window gone");
    ScopedLogCapture cap;
    // Called directly, so neither the event nor the main window belongs to the expected sequence,
    // just its first four entries. The failing hook is in it as well, since the fake records a
    // call that fails. From the second row on the flag is already set, and the steps run again all
    // the same.
    apply_feature_restrictions(app);
    EXPECT_TRUE(restricted());
    EXPECT_TRUE(cap->contains(LogLevel::Error, line));
    EXPECT_EQ(hooks.sequence(), (std::vector<std::string>(kRestrictionSequence.begin(), kRestrictionSequence.begin() + 4)));
  }
}

TEST_F(VersionGateFixture, AMainWindowThatCannotBeSurfacedIsLogged) {
  answer(200, R"({"supported":false,"min_version":"2.0.0"})");
  hooks.fake.fail("show_main_window", "Window not found: main");
  ScopedLogCapture cap;
  ASSERT_TRUE(check_and_restrict_if_unsupported(app));
  EXPECT_TRUE(cap->contains(LogLevel::Error, "[VersionCheck] Failed to surface window for force update: Window not found: main"));
}

TEST_F(VersionGateFixture, DeferredRestrictionIsAppliedAfterTheRecordingEnds) {
  // These two values open the ask panel rule, so the check below can show that a deferral does not
  // close it.
  container->state->authenticated->store(true);
  container->state->ask_panel_restricted->store(false);
  answer(200, R"({"supported":false,"min_version":"2.0.0"})");
  set_recording(Recording::Running);
  ASSERT_TRUE(check_and_restrict_if_unsupported(app));
  ASSERT_TRUE(deferred());
  ASSERT_FALSE(restricted());
  EXPECT_TRUE(container->state->ask_panel_allowed()) << "the ask panel rule is unchanged while deferred";
  EXPECT_EQ(hooks.sequence(), (std::vector<std::string>{R"(emit version-unsupported "2.0.0")"}));

  // The clean-up's re-check fails: the deferral stays pending.
  set_recording(Recording::Idle);
  answer(200, "not json");
  {
    ScopedLogCapture cap;
    run_deferred_version_check(app);
    EXPECT_TRUE(cap->contains(LogLevel::Info, "[VersionCheck] Recording ended — applying deferred version check"));
    EXPECT_TRUE(cap->messages(LogLevel::Error).size() == 1 &&
                cap->messages(LogLevel::Error)[0].starts_with(
                    "[VersionCheck] Deferred re-check failed, keeping deferral pending: Failed to parse"));
  }
  EXPECT_TRUE(deferred());
  EXPECT_FALSE(restricted());

  // The next clean-up applies it.
  answer(200, R"({"supported":false,"min_version":"2.0.0"})");
  run_deferred_version_check(app);
  EXPECT_FALSE(deferred());
  EXPECT_TRUE(restricted());
  // One event came from the check during the recording and one from the re-check that applied the
  // restriction; the re-check that failed emitted none.
  EXPECT_EQ(shell.events_named("version-unsupported").size(), 2u);

  // Without a pending deferral the clean-up asks nothing.
  const auto asked = server.requests_to(kCheckPath).size();
  run_deferred_version_check(app);
  EXPECT_EQ(server.requests_to(kCheckPath).size(), asked);
}

TEST_F(VersionGateFixture, DeferredCheckThatFindsTheVersionSupportedLiftsTheDeferral) {
  answer(200, R"({"supported":false,"min_version":"2.0.0"})");
  set_recording(Recording::Running);
  ASSERT_TRUE(check_and_restrict_if_unsupported(app));
  set_recording(Recording::Idle);
  answer(200, R"({"supported":true,"min_version":"1.0.0"})");
  run_deferred_version_check(app);
  // The re-check goes by the service's new answer, not by the one that caused the deferral, so the
  // pending flag is cleared without a restriction.
  EXPECT_FALSE(deferred());
  EXPECT_FALSE(restricted());
}

// Adds what the start-up task needs beyond the check: a clock that advances by itself, so its
// sleeps end without real waiting, and an updater that reads its manifest from the same server.
class StartupTaskTest : public VersionGateFixture {
 protected:
  void SetUp() override {
    VersionGateFixture::SetUp();
    clock.set_auto_advance(true);
    UpdaterOptions options;
    options.endpoint = server.base_url() + "/releases/{{target}}-{{arch}}/{{current_version}}";
    options.public_key = key.public_key_file_base64();
    options.current_version = "1.4.0";
    options.arch = "x86_64";
    app.updater = std::make_shared<Updater>(std::make_shared<HttpClient>(), options);
    // The handler reads the manifest field when a request arrives, so a test changes the offer by
    // assigning to the field.
    server.on("GET", kManifestPath, [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(manifest, "application/json");
    });
  }
  // Keeps the messages of one log target, so lines from other code do not shift the positions that
  // the tests compare.
  std::vector<std::string> lines(const ScopedLogCapture& cap) const {
    std::vector<std::string> out;
    for (auto& r : cap->records()) {
      if (r.target == "pexalo::version_gate") out.push_back(r.message);
    }
    return out;
  }
  static constexpr const char* kManifestPath = "/releases/linux-x86_64/1.4.0";
  test::MinisignTestKey key;
  std::string manifest = R"({"version":"1.5.0","url":"http://127.0.0.1:1/p","signature":"x"})";
};

TEST_F(StartupTaskTest, UnsupportedVersionSkipsTheUpdateCheck) {
  answer(200, R"({"supported":false,"min_version":"2.0.0"})");
  ScopedLogCapture cap;
  setup_auto_updater(app);
  ASSERT_FALSE(clock.sleeps().empty());
  EXPECT_EQ(clock.sleeps().front(), std::chrono::seconds(5));
  EXPECT_TRUE(server.requests_to(kManifestPath).empty());
  auto l = lines(cap);
  EXPECT_EQ(l.front(), "Checking minimum version on app startup...");
  EXPECT_EQ(l.back(), "Version unsupported (min: 2.0.0), skipping CDN update check");
  EXPECT_TRUE(restricted());
}

TEST_F(StartupTaskTest, AProcessEndingBeforeTheChecksMakesNoRequest) {
  answer(200, R"({"supported":true,"min_version":"1.0.0"})");
  // With the executor shut down before the task starts, the task ends without asking either
  // service or writing its first line.
  executor.shutdown();
  ScopedLogCapture cap;
  setup_auto_updater(app);
  EXPECT_TRUE(server.requests_to(kCheckPath).empty());
  EXPECT_TRUE(server.requests_to(kManifestPath).empty());
  EXPECT_TRUE(lines(cap).empty());
}

TEST_F(StartupTaskTest, SupportedOrFailedCheckGoesOnToTheUpdateCheck) {
  struct Case {
    std::string check_body;
    std::string manifest;
    std::vector<std::string> tail;
  };
  // The first row copies the fixture's manifest before the loop overwrites that field. The broken
  // row has three expected lines, because the failed check adds its own line and the update check
  // still follows.
  const std::vector<Case> cases = {
      {R"({"supported":true,"min_version":"1.0.0"})", manifest,
       {"Checking for updates on app startup...",
        "Update available: 1.4.0 -> 1.5.0 (not installed — user-initiated via UpdateButton)"}},
      {R"({"supported":true,"min_version":"1.0.0"})", R"({"version":"1.4.0","url":"u","signature":"s"})",
       {"Checking for updates on app startup...", "No update available"}},
      {R"({"supported":true,"min_version":"1.0.0"})", "{}",
       {"Checking for updates on app startup...", "Failed to check for updates: the release manifest has no `version`"}},
      {"broken", R"({"version":"1.4.0","url":"u","signature":"s"})",
       {"Min version check failed: Failed to parse version check response: ", "Checking for updates on app startup...",
        "No update available"}},
  };
  for (const auto& c : cases) {
    answer(200, c.check_body);
    manifest = c.manifest;
    ScopedLogCapture cap;
    // Requests add up over the rows, so the count is taken before each run and has to grow by one.
    const auto before = server.requests_to(kManifestPath).size();
    setup_auto_updater(app);
    EXPECT_EQ(server.requests_to(kManifestPath).size(), before + 1);
    // The last lines, each starting with the expected text.
    auto l = lines(cap);
    ASSERT_GE(l.size(), c.tail.size());
    // Lines up the ends: with five lines logged and two expected, the offset is 3, and the lines
    // at index 3 and 4 are compared.
    const size_t offset = l.size() - c.tail.size();
    for (size_t i = 0; i < c.tail.size(); ++i) EXPECT_TRUE(l[offset + i].starts_with(c.tail[i])) << l[offset + i];
  }
}

}  // namespace
}  // namespace pexalo
