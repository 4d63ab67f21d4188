// The screenshot commands through the dispatcher: who may call them, the three capture outcomes
// and a capture that throws, and the "pid" argument checked before any capture runs.

#include "commands/screenshots.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "command_fixture.hpp"
#include "commands/caller_gate.hpp"
#include "platform/fake/fake_screenshots.hpp"
#include "services/ask_panel/pending_screenshot.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using testing_support::CommandFixture;

// Starts from a signed-in user and a fake screenshot service, so a test that wants a refusal has
// to take something away first.
class ScreenshotCommandsTest : public CommandFixture {
 protected:
  ScreenshotCommandsTest() {
    EXPECT_TRUE(register_screenshot_commands(dispatcher).has_value());
    app.screenshots = &service;
    app.container->state->authenticated->store(true);
    // The pending screenshot is reached through free functions rather than the fixture's app, so
    // one left by an earlier test has to be cleared here.
    clear_pending_screenshot();
  }

  // Calls a command as the given window. The reply is stored through a reference to a local, so it
  // has to arrive before invoke returns. If none came, the expectation fails and the caller gets
  // an error result instead of reading an empty optional.
  CommandResult call_from(const std::string& window, const std::string& name, json args = json::object()) {
    std::optional<CommandResult> answer;
    dispatcher.invoke(name, std::move(args), window, [&](const CommandResult& r) { answer = r; });
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(std::unexpected(std::string("no answer")));
  }

  FakeScreenshotService service;
};

TEST_F(ScreenshotCommandsTest, OnlyTheMainWindowAndTheAskPanelOfASignedInUserAreAnswered) {
  for (const char* command : {"start_screenshot_capture", "capture_context_screenshot"}) {
    SCOPED_TRACE(command);
    // The user is signed in here, so the window is the only reason to refuse. The next call swaps
    // the two: an accepted window, but signed out.
    EXPECT_EQ(call_from("overlay", command).error(), kRefusedWindow);
    app.container->state->authenticated->store(false);
    EXPECT_EQ(call_from("ask-pexalo-panel", command).error(), kRefusedSignedOut);
    // Signed in again, or the second command would start the loop signed out.
    app.container->state->authenticated->store(true);
  }
  EXPECT_EQ(service.captures(), 0);
}

TEST_F(ScreenshotCommandsTest, OutcomesOfBothCommands) {
  struct Case {
    const char* name;
    // Run just before the call, so both commands get their own freshly queued outcome from the one
    // table.
    std::function<void()> script;
    CommandResult answer;
  };
  const Case cases[] = {
      {"a file", [this] { service.push_result(std::optional<std::string>("/data/screenshots/a.png")); },
       json("/data/screenshots/a.png")},
      {"no file", [] {}, json(nullptr)},
      {"the capture's error, unchanged",
       [this] { service.push_result(std::unexpected(std::string("Failed to launch maim: No such file or directory"))); },
       std::unexpected(std::string("Failed to launch maim: No such file or directory"))},
      {"a capture that throws", [this] { service.on_capture([] { throw std::runtime_error("bad alloc"); }); },
       std::unexpected(std::string("Blocking task panicked: bad alloc"))},
  };
  for (const char* command : {"start_screenshot_capture", "capture_context_screenshot"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      // Drops the throwing hook. It is set by the last case, so without this the second command's
      // first case would throw as well.
      service.on_capture({});
      c.script();
      EXPECT_EQ(call_from("ask-pexalo-panel", command), c.answer);
    }
  }
  // Nothing became pending and no event went out.
  EXPECT_FALSE(get_pending_screenshot());
  EXPECT_TRUE(shell.events().empty());

  app.screenshots = nullptr;
  EXPECT_EQ(call_from("main", "start_screenshot_capture").error(), "Screenshots are not available");
}

TEST_F(ScreenshotCommandsTest, PidIsAnOptionalUnsigned32BitNumber) {
  // A missing pid and a null pid both mean no pid. 4294967295 is the largest value 32 unsigned
  // bits hold.
  for (const json& args : {json::object(), json{{"pid", nullptr}}, json{{"pid", 4321}}, json{{"pid", 4294967295u}}}) {
    EXPECT_TRUE(call_from("main", "capture_context_screenshot", args)) << args;
  }
  EXPECT_EQ(service.silent_pids(),
            (std::vector<std::optional<uint32_t>>{std::nullopt, std::nullopt, 4321u, 4294967295u}));
  // 4294967296 is one past that limit and has to be refused, not wrapped round to 0.
  for (const json& args : {json{{"pid", -1}}, json{{"pid", 1.5}}, json{{"pid", "7"}}, json{{"pid", 4294967296}}}) {
    auto r = call_from("main", "capture_context_screenshot", args);
    ASSERT_FALSE(r) << args;
    EXPECT_TRUE(r.error().starts_with("invalid args `pid` for command `capture_context_screenshot`")) << r.error();
  }
  // Four accepted calls made four captures, so the four refused ones made none.
  EXPECT_EQ(service.captures(), 4);
}

}  // namespace
}  // namespace pexalo
