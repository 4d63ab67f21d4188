/*
 * Calls the logging commands through a dispatcher and checks their effect on the process-wide
 * error reporting and on the log. Reporting has to be started with init_sentry_with_dsn before a
 * user context can be kept; until then the context command answers null and stores nothing. The
 * DSN points to a server inside the test, and each test shuts reporting down again so that the
 * next one starts inactive.
 */
#include "commands/logging.hpp"

#include <gtest/gtest.h>

#include "app/error_reporting.hpp"
#include "base/log.hpp"
#include "platform/fake/fake_shell.hpp"
#include "support/loopback_server.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;

class LoggingCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.shell = &shell;
    app.container = std::make_shared<Container>();
    ASSERT_TRUE(register_logging_commands(dispatcher));
  }
  // Runs before the members are destroyed, so the client stops while the server it was given still
  // exists.
  void TearDown() override { ErrorReporting::global().shutdown(); }

  // The three commands are synchronous: answered before invoke returns.
  CommandResult call(const std::string& name, json args) {
    // Stays empty if the callback has not run by the time invoke returns; that is recorded as a
    // failure, and value_or then avoids reading an empty optional.
    std::optional<CommandResult> answer;
    dispatcher.invoke(name, std::move(args), "main", [&](const CommandResult& r) { answer = r; });
    EXPECT_TRUE(answer);
    return answer.value_or(std::unexpected("no answer"));
  }

  FakeShell shell;
  App app;
  Dispatcher dispatcher{app};
  test::LoopbackServer ingest;
};

TEST_F(LoggingCommandsTest, InitNeedsAllFourArgumentsAndAnswersNull) {
  // The server's own port goes into the DSN, so the address is valid whichever port the server
  // got.
  const std::string dsn = fmt::format("http://key@127.0.0.1:{}/42", ingest.port());
  auto missing = call("init_sentry_with_dsn", {{"dsn", dsn}, {"release", "1"}, {"environment", "production"}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("invalid args `buildTarget` for command `init_sentry_with_dsn`"))
      << missing.error();
  EXPECT_FALSE(ErrorReporting::global().active()) << "a rejected call starts nothing";

  // All four arguments are present here, so these errors come from the DSN itself: an empty one
  // has its own message, and "nope" has no scheme.
  EXPECT_EQ(call("init_sentry_with_dsn", {{"dsn", ""}, {"release", "1"}, {"environment", "e"}, {"buildTarget", "t"}}),
            CommandResult(std::unexpected("Sentry DSN is empty")));
  EXPECT_EQ(
      call("init_sentry_with_dsn", {{"dsn", "nope"}, {"release", "1"}, {"environment", "e"}, {"buildTarget", "t"}}),
      CommandResult(std::unexpected("Invalid Sentry DSN: missing scheme")));

  EXPECT_EQ(call("init_sentry_with_dsn",
                 {{"dsn", dsn}, {"release", "1"}, {"environment", "production"}, {"buildTarget", "linux"}}),
            CommandResult(json(nullptr)));
  EXPECT_TRUE(ErrorReporting::global().active());
  EXPECT_EQ(ErrorReporting::global().tags().at("build_target"), "linux");
}

TEST_F(LoggingCommandsTest, SetUserContextTakesOptionalFieldsAndAlwaysAnswersNull) {
  EXPECT_EQ(call("set_user_context", json::object()), CommandResult(json(nullptr)));
  EXPECT_FALSE(ErrorReporting::global().user()) << "no client: nothing is set";

  ASSERT_EQ(call("init_sentry_with_dsn", {{"dsn", fmt::format("http://key@127.0.0.1:{}/42", ingest.port())},
                                          {"release", "1"},
                                          {"environment", "e"},
                                          {"buildTarget", "t"}}),
            CommandResult(json(nullptr)));
  // A null userId counts as absent, the same as a field left out, so only the email is set in the
  // stored context.
  EXPECT_EQ(call("set_user_context", {{"userId", nullptr}, {"email", "ada@example.com"}}), CommandResult(json(nullptr)));
  EXPECT_EQ(ErrorReporting::global().user(), (UserContext{std::nullopt, std::nullopt, "ada@example.com"}));
}

TEST_F(LoggingCommandsTest, LogFromWebviewForwardsTheLine) {
  ScopedLogCapture cap;
  EXPECT_EQ(call("log_from_webview", {{"level", "error"}, {"message", "[Root] boom"}}), CommandResult(json(nullptr)));
  EXPECT_TRUE(cap->contains(LogLevel::Error, "[Root] boom"));
  // The message is required: a level alone is rejected.
  EXPECT_FALSE(call("log_from_webview", {{"level", "warn"}}));
}

}  // namespace
}  // namespace pexalo
