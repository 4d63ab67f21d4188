/*
 * Runs the version commands through a real dispatcher and compares what the caller gets back. The
 * fixture's loopback server plays the version endpoint, the gate asks a callable for its base URL,
 * and the fake shell records emitted events and a requested exit. A test first sets the server's
 * answer or the recording flag, then calls a command by name.
 */
#include "commands/version.hpp"

#include <gtest/gtest.h>

#include "app/version_gate.hpp"
#include "platform/fake/fake_desktop_hooks.hpp"
#include "platform/fake/fake_shell.hpp"
#include "support/loopback_server.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class VersionCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.shell = &shell;
    app.container = std::make_shared<Container>();
    app.executor = &executor;
    app.hooks = &hooks;
    app.version_gate = std::make_shared<VersionGate>(VersionGateOptions{[this] { return server.base_url(); }, "1.4.0"});
    shell.add_window("main", FakeWindow{.visible = true});
    ASSERT_TRUE(register_version_commands(dispatcher));
  }

  // Both commands run as tasks; waits for the answer.
  CommandResult call(const std::string& name) {
    std::promise<CommandResult> promise;
    auto future = promise.get_future();
    // The callback holds the local promise by reference, so this function must not return before
    // the answer; get() blocks until it is set.
    dispatcher.invoke(name, json::object(), "main", [&](const CommandResult& r) { promise.set_value(r); });
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.get();
  }

  void answer(int status, std::string body) {
    // Status and body are copied into the handler, since it runs after this call has returned.
    server.on("GET", "/api/version/check/", [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }

  test::LoopbackServer server;
  FakeShell shell;
  FakeDesktopHooks hooks;
  TaskExecutor executor;
  App app;
  // Built from app, so it has to be declared after it.
  Dispatcher dispatcher{app};
};

TEST_F(VersionCommandsTest, CheckMinVersionAnswersTheResponseOrTheFailureText) {
  answer(200, R"({"supported":false,"min_version":"2.0.0"})");
  EXPECT_EQ(call("check_min_version"), CommandResult(json{{"supported", false}, {"min_version", "2.0.0"}}));
  EXPECT_EQ(shell.events_named("version-unsupported").size(), 1u);

  // A 200 without min_version is a failure, not a supported answer.
  answer(200, R"({"supported":true})");
  auto r = call("check_min_version");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to parse version check response: missing field `min_version`");
}

TEST_F(VersionCommandsTest, RestartAfterUpdateIsRefusedWhileRecording) {
  app.container->state->recording_state->write()->is_recording = true;
  EXPECT_EQ(call("restart_after_update"), CommandResult(std::unexpected("Cannot restart while a recording is in progress")));
  EXPECT_FALSE(shell.exit_code());
}

}  // namespace
}  // namespace pexalo
