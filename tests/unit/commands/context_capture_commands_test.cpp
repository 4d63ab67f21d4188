/*
 * Drives the context-capture commands through the dispatcher, with the desktop service running on
 * fake application and accessibility sources. A call first has to pass the gate on the calling
 * window and the sign-in state, then its arguments are checked, and only then does the service
 * run. The tests follow that order: who is answered, what the service's results look like as JSON,
 * which pids are rejected, and what a throwing or absent service leads to. They steer the outcome
 * by changing the fakes, the shared authenticated flag or the service pointer in the App between
 * calls.
 */
#include "commands/context_capture.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/log.hpp"
#include "command_fixture.hpp"
#include "commands/caller_gate.hpp"
#include "platform/fake/fake_accessibility.hpp"
#include "platform/fake/fake_applications.hpp"
#include "services/context/desktop_context_capture.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using testing_support::CommandFixture;

const char* const kCommands[] = {"get_focused_app", "get_running_apps", "get_app_icon", "capture_app_context_by_pid",
                                 "check_accessibility_permission", "open_accessibility_settings"};

// Gives each command arguments it accepts, so that in the gate test a refusal can come only from
// the gate and not from a missing pid.
json args_for(const std::string& command) {
  return command == "get_app_icon" || command == "capture_app_context_by_pid" ? json{{"pid", 7}} : json::object();
}

// Every operation throws (the blocking task fails).
class ThrowingContextCapture final : public ContextCaptureService {
 public:
  std::expected<std::optional<AppInfo>, std::string> get_focused_app() override { throw std::runtime_error("boom"); }
  std::expected<std::vector<AppInfo>, std::string> get_running_apps() override { throw std::runtime_error("boom"); }
  std::optional<std::string> get_app_icon(uint32_t) override { throw std::runtime_error("boom"); }
  std::expected<std::optional<std::string>, std::string> capture_app_context_by_pid(uint32_t) override {
    throw std::runtime_error("boom");
  }
  bool check_accessibility_permission() override { throw std::runtime_error("boom"); }
  // Throws an int, which has no what() text, so the command must also cope with exceptions that do
  // not derive from std::exception.
  void open_accessibility_settings() override { throw 42; }
};

// Signs the user in and installs the service before each test, because a signed-out caller is
// refused before any service result can be seen. The base constructor has already created the
// container whose state is used here.
class ContextCaptureCommandsTest : public CommandFixture {
 protected:
  ContextCaptureCommandsTest() {
    EXPECT_TRUE(register_context_capture_commands(dispatcher).has_value());
    app.context_capture = &service;
    app.container->state->authenticated->store(true);
  }

  // Same as the base fixture's call, but with a window label of the test's choice, since call
  // always names "main". The answer must arrive before invoke returns; otherwise a failure is
  // recorded and an error result stands in for it.
  CommandResult call_from(const std::string& window, const std::string& name, json args) {
    std::optional<CommandResult> answer;
    dispatcher.invoke(name, std::move(args), window, [&](const CommandResult& r) { answer = r; });
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(std::unexpected(std::string("no answer")));
  }

  FakeApplicationSource applications;
  FakeAccessibilitySource accessibility;
  // Built from the two fakes, so it must stay declared after them: members are initialised in
  // declaration order. Changes a test makes to the fakes later show up in the service's answers.
  DesktopContextCapture service{applications, accessibility};
};

// Runs every command for each pairing of window and sign-in state. The window is judged first: a
// signed-out "overlay" gets the window refusal, not the sign-in one. An empty label is refused
// like an unknown window.
TEST_F(ContextCaptureCommandsTest, OnlyTheMainWindowAndTheAskPanelOfASignedInUserAreAnswered) {
  struct Case {
    const char* window;
    bool signed_in;
    std::optional<std::string> refusal;
  } cases[] = {
      {"main", true, std::nullopt},
      {"ask-pexalo-panel", true, std::nullopt},
      {"overlay", true, std::string(kRefusedWindow)},
      {"notification", true, std::string(kRefusedWindow)},
      {"", true, std::string(kRefusedWindow)},
      {"main", false, std::string(kRefusedSignedOut)},
      {"ask-pexalo-panel", false, std::string(kRefusedSignedOut)},
      {"overlay", false, std::string(kRefusedWindow)},
  };
  // With accessibility on and a frontmost application present, the allowed calls have no other
  // reason to fail.
  accessibility.set_enabled(true);
  applications.set_frontmost(DesktopApplication{7, "Editor", true});
  for (const Case& c : cases) {
    app.container->state->authenticated->store(c.signed_in);
    for (const char* command : kCommands) {
      SCOPED_TRACE(std::string(c.window) + " " + (c.signed_in ? "signed in " : "signed out ") + command);
      auto r = call_from(c.window, command, args_for(command));
      if (c.refusal) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), *c.refusal);
      } else {
        EXPECT_TRUE(r.has_value()) << r.error();
      }
    }
  }
  // A refused open_accessibility_settings changed nothing; only the allowed ones asked.
  EXPECT_EQ(accessibility.enable_calls(), 2);
}

TEST_F(ContextCaptureCommandsTest, AnswersCarryTheServiceResults) {
  // Gives pid 7 a single-pixel icon, so the focused application's answer has an icon to carry.
  applications.set_process(7, 1, IconImage{1, 1, {0xff00ff00}});
  applications.set_frontmost(DesktopApplication{7, "Editor", true});
  applications.set_running({{9, "beta", true}, {7, "Editor", true}});

  auto focused = call("get_focused_app");
  ASSERT_TRUE(focused.has_value());
  EXPECT_EQ((*focused)["name"], "Editor");
  EXPECT_EQ((*focused)["pid"], 7);
  EXPECT_TRUE((*focused)["icon"].is_string());
  EXPECT_EQ(call("get_app_icon", {{"pid", 7}}).value(), (*focused)["icon"]);
  // 4294967295 is the largest 32-bit value: it passes the argument check, and an application
  // without an icon is answered with null instead of an error.
  EXPECT_EQ(call("get_app_icon", {{"pid", 4294967295u}}).value(), json(nullptr));

  // The list leaves icons null even for pid 7, which has one; they are fetched one by one with
  // get_app_icon. Editor comes first although the fake was given beta first.
  EXPECT_EQ(call("get_running_apps").value(),
            (json::array({{{"name", "Editor"}, {"pid", 7}, {"icon", nullptr}}, {{"name", "beta"}, {"pid", 9}, {"icon", nullptr}}})));

  // Accessibility off: the capture is refused with the permission text, the check says false.
  EXPECT_EQ(call("check_accessibility_permission").value(), json(false));
  EXPECT_EQ(call("capture_app_context_by_pid", {{"pid", 7}}).error(), "Accessibility permission not granted");
  // On the fake, opening the settings also turns accessibility on, which the next check and the
  // captures below depend on.
  EXPECT_EQ(call("open_accessibility_settings").value(), json(nullptr));
  EXPECT_EQ(call("check_accessibility_permission").value(), json(true));
  // No such application, or nothing to read: null.
  EXPECT_EQ(call("capture_app_context_by_pid", {{"pid", 7}}).value(), json(nullptr));
  // The text sits in a child of the focused window, so the capture has to walk down from the
  // window to find "Draft".
  FakeAccessibleApplication editor;
  editor.focused_win = FakeElement::make(AccessibleRole::Other);
  editor.focused_win->add(FakeElement::make(AccessibleRole::StaticText, "Draft"));
  accessibility.set_application(7, editor);
  EXPECT_EQ(call("capture_app_context_by_pid", {{"pid", 7}}).value(), json("Draft"));

  // A failed desktop query is the rejection, unchanged.
  applications.fail("Cannot read the desktop's windows: cannot open the X display :5");
  EXPECT_EQ(call("get_focused_app").error(), "Cannot read the desktop's windows: cannot open the X display :5");
  EXPECT_EQ(call("get_running_apps").error(), "Cannot read the desktop's windows: cannot open the X display :5");
}

TEST_F(ContextCaptureCommandsTest, APidThatIsNotAnUnsigned32BitNumberIsRejectedBeforeTheServiceRuns) {
  for (const char* command : {"get_app_icon", "capture_app_context_by_pid"}) {
    // The values fail for different reasons: negative, fractional, a string that is not converted
    // to 7, 4294967296 as the first value past 32 bits, and null.
    for (const json& pid : {json(-1), json(1.5), json("7"), json(4294967296ull), json(nullptr)}) {
      SCOPED_TRACE(std::string(command) + " " + pid.dump());
      auto r = call(command, {{"pid", pid}});
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().find("invalid args `pid`"), std::string::npos) << r.error();
    }
    EXPECT_NE(call(command).error().find("missing required key pid"), std::string::npos);
  }
  // Pid 7 would be the one asked for if "7" were converted, so a count of zero shows that the
  // request never reached the source.
  EXPECT_EQ(applications.icon_requests(7), 0);
}

// Commands whose answer has room for an error reject with the exception's text after a fixed
// prefix. The other three fall back to a plain value: no icon is null, the permission check is
// false and opening the settings is null.
TEST_F(ContextCaptureCommandsTest, AFailedOperationRejectsOrFallsBackAsEachCommandSays) {
  ThrowingContextCapture throwing;
  app.context_capture = &throwing;
  EXPECT_EQ(call("get_focused_app").error(), "Blocking task panicked: boom");
  EXPECT_EQ(call("get_running_apps").error(), "Blocking task panicked: boom");
  EXPECT_EQ(call("capture_app_context_by_pid", {{"pid", 7}}).error(), "Blocking task panicked: boom");
  EXPECT_EQ(call("get_app_icon", {{"pid", 7}}).value(), json(nullptr));
  EXPECT_EQ(call("check_accessibility_permission").value(), json(false));
  EXPECT_EQ(call("open_accessibility_settings").value(), json(nullptr));

  // Without a service the same split holds, only with another error text. It also drops the
  // pointer to the local object before that object goes out of scope.
  app.context_capture = nullptr;
  EXPECT_EQ(call("get_focused_app").error(), "Context capture is not available");
  EXPECT_EQ(call("check_accessibility_permission").value(), json(false));
}

}  // namespace
}  // namespace pexalo
