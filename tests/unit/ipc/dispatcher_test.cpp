/*
 * Follows a command call from its name to its reply: the dispatcher finds the registered body, the
 * body reads typed arguments, and the callback receives one result. Some bodies run before invoke
 * returns and others on the executor, so most tests collect replies in a locked Answer and wait
 * for them. The bodies are short lambdas under names from the command table, since registration
 * refuses others. The last tests cover the JSON text of replies and the table itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "ipc/dispatcher.hpp"
#include "platform/fake/fake_shell.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Collects replies that may arrive on an executor thread. It keeps each one rather than the
// latest, so a second answer to the same call can be counted.
struct Answer {
  std::mutex m;
  std::condition_variable cv;
  std::vector<CommandResult> results;
  void add(const CommandResult& r) {
    std::lock_guard l(m);
    results.push_back(r);
    // Notified with the lock still held, so a waiter cannot return and destroy this object while
    // notify_all is running.
    cv.notify_all();
  }
  bool wait(size_t n) {
    std::unique_lock l(m);
    // The five-second limit turns a lost reply into a failed test instead of one that hangs.
    return cv.wait_for(l, 5s, [&] { return results.size() >= n; });
  }
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.shell = &shell;
    app.container = std::make_shared<Container>();
    app.executor = &executor;
    // A sync command with a u64 argument, an async one with text and optional arguments.
    ASSERT_TRUE(dispatcher.add("webview_liveness_pong", [](CommandCall& c) -> CommandResult {
      auto nonce = c.args.get<uint64_t>("nonce");
      if (!nonce) return std::unexpected(nonce.error());
      return json(*nonce);
    }));
    ASSERT_TRUE(dispatcher.add("set_user_context", [](CommandCall& c) -> CommandResult {
      // Two layers: the outer one holds an error for a value of the wrong type, the inner one is
      // empty when the key is absent or null. Only the second case becomes "none".
      auto id = c.args.get_optional<std::string>("userId");
      if (!id) return std::unexpected(id.error());
      return json(id->value_or("none"));
    }));
    ASSERT_TRUE(dispatcher.add("read_audio_file", [](CommandCall& c) -> CommandResult {
      auto p = c.args.get<std::string>("filePath");
      if (!p) return std::unexpected(p.error());
      return json(*p);
    }));
    ASSERT_TRUE(dispatcher.add("open_browser", [](CommandCall& c) -> CommandResult {
      auto url = c.args.get<std::string>("url");
      if (!url) return std::unexpected(url.error());
      // An error from the body itself reaches the caller as it is, without the "invalid args" text
      // that argument errors carry.
      return std::unexpected("refused: " + *url);
    }));
  }

  CommandResult call(const std::string& name, json args) {
    Answer a;
    dispatcher.invoke(name, std::move(args), "main", [&](const CommandResult& r) { a.add(r); });
    EXPECT_TRUE(a.wait(1));
    // Leaves time for a wrong second reply to arrive, so that the count below can catch it while
    // the Answer still exists.
    std::this_thread::sleep_for(2ms);
    std::lock_guard l(a.m);
    EXPECT_EQ(a.results.size(), 1u) << "every call is answered exactly once";
    return a.results.front();
  }

  FakeShell shell;
  TaskExecutor executor;
  App app;
  // Declared last: it is built with app, and members are destroyed in reverse order, so the shell,
  // executor and app outlive it. The fields of app are filled in SetUp, before the first call.
  Dispatcher dispatcher{app};
};

TEST_F(DispatcherTest, CallTable) {
  struct Case {
    std::string name;
    json args;
    CommandResult expected;
  };
  // Names match without trimming or case folding. The largest u64, 18446744073709551615, passes;
  // one more no longer fits an integer, so the parser reads it as floating point and the error
  // says so. Keys are exact too: user_id is not userId, so the optional argument counts as absent
  // and gives "none", while file_path in place of the required filePath is an error.
  const std::vector<Case> cases = {
      {"webview_liveness_pong", {{"nonce", 7}}, json(7)},
      {"Webview_liveness_pong", {{"nonce", 7}}, std::unexpected("Command Webview_liveness_pong not found")},
      {"webview_liveness_pong ", {{"nonce", 7}}, std::unexpected("Command webview_liveness_pong  not found")},
      {"", json::object(), std::unexpected("Command  not found")},
      {"get_focused_app", json::object(), std::unexpected("Command get_focused_app not found")},
      {"webview_liveness_pong",
       json::object(),
       std::unexpected(
           "invalid args `nonce` for command `webview_liveness_pong`: command webview_liveness_pong missing required "
           "key nonce")},
      {"webview_liveness_pong",
       {{"nonce", -1}},
       std::unexpected("invalid args `nonce` for command `webview_liveness_pong`: invalid value: integer `-1`, "
                       "expected u64")},
      {"webview_liveness_pong",
       {{"nonce", 1.5}},
       std::unexpected("invalid args `nonce` for command `webview_liveness_pong`: invalid type: floating point "
                       "`1.5`, expected u64")},
      {"webview_liveness_pong",
       json::parse("{\"nonce\": 18446744073709551616}"),
       std::unexpected("invalid args `nonce` for command `webview_liveness_pong`: invalid type: floating point "
                       "`1.8446744073709552e+19`, expected u64")},
      {"webview_liveness_pong", json::parse("{\"nonce\": 18446744073709551615}"), json(18446744073709551615ull)},
      {"set_user_context", json::object(), json("none")},
      {"set_user_context", {{"userId", nullptr}}, json("none")},
      {"set_user_context", {{"user_id", "u1"}}, json("none")},
      {"set_user_context", {{"userId", "u1"}}, json("u1")},
      {"set_user_context",
       {{"userId", 5}},
       std::unexpected("invalid args `userId` for command `set_user_context`: invalid type: integer `5`, expected a "
                       "string")},
      {"read_audio_file",
       {{"file_path", "/x"}},
       std::unexpected(
           "invalid args `filePath` for command `read_audio_file`: command read_audio_file missing required key "
           "filePath")},
      {"open_browser", {{"url", "ftp://x"}}, std::unexpected("refused: ftp://x")},
  };
  for (auto& c : cases) {
    auto r = call(c.name, c.args);
    EXPECT_EQ(r, c.expected) << c.name << " " << c.args.dump();
    // Whatever characters an error holds, its rejection has to parse as a single JSON string.
    if (!r) {
      EXPECT_TRUE(json::parse(rejection_json(r.error())).is_string());
    }
  }
}

TEST_F(DispatcherTest, SyncCommandIsAnsweredBeforeTheCallReturns) {
  std::optional<CommandResult> got;
  // The plain optional is read without any wait, so the test passes only if the callback has run
  // before invoke returns.
  dispatcher.invoke("webview_liveness_pong", {{"nonce", 1}}, "main", [&](const CommandResult& r) { got = r; });
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, json(1));
}

TEST_F(DispatcherTest, AsyncCommandRunsOnTheExecutorAndIsAnsweredOnce) {
  // The first latch shows that the body has started, the second holds it there. With the body
  // held, invoke has already returned and no result may be present. Both are captured by
  // reference, so the body must be released before the test ends.
  std::latch entered(1);
  std::latch release(1);
  Dispatcher d(app);
  ASSERT_TRUE(d.add("is_recording", [&](CommandCall&) -> CommandResult {
    entered.count_down();
    release.wait();
    return json(false);
  }));
  Answer a;
  d.invoke("is_recording", json::object(), "overlay", [&](const CommandResult& r) { a.add(r); });
  entered.wait();
  {
    std::lock_guard l(a.m);
    EXPECT_TRUE(a.results.empty()) << "dispatch must not wait for an asynchronous body";
  }
  release.count_down();
  ASSERT_TRUE(a.wait(1));
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(a.results.size(), 1u);
}

TEST_F(DispatcherTest, CallingWindowIsHandedToTheCommand) {
  Dispatcher d(app);
  ASSERT_TRUE(d.add("get_current_window_label", [](CommandCall& c) -> CommandResult { return json(c.window_label); }));
  Answer a;
  d.invoke("get_current_window_label", json::object(), "ask-pexalo-panel", [&](const CommandResult& r) { a.add(r); });
  ASSERT_TRUE(a.wait(1));
  EXPECT_EQ(a.results[0], json("ask-pexalo-panel"));
}

// The first name was registered in SetUp, and the second is not in the command table. Either
// reason makes add fail.
TEST_F(DispatcherTest, RegistrationRefusesDuplicatesAndNamesOutsideTheTable) {
  EXPECT_FALSE(dispatcher.add("webview_liveness_pong", [](CommandCall&) -> CommandResult { return json(); }));
  EXPECT_FALSE(dispatcher.add("not_a_command", [](CommandCall&) -> CommandResult { return json(); }));
}

TEST_F(DispatcherTest, AThrowingBodyStillAnswersWithOneString) {
  Dispatcher d(app);
  // The exception must not escape the executor or leave the caller without an answer; its text
  // comes back as an error behind "Internal error: ".
  ASSERT_TRUE(d.add("get_system_locale", [](CommandCall&) -> CommandResult { throw std::runtime_error("bad"); }));
  Answer a;
  d.invoke("get_system_locale", json::object(), "main", [&](const CommandResult& r) { a.add(r); });
  ASSERT_TRUE(a.wait(1));
  ASSERT_FALSE(a.results[0]);
  EXPECT_EQ(a.results[0].error(), "Internal error: bad");
}

// The reply text the page parses: a byte-array value reads back as the same numbers in order, and
// every other value and rejection is written as the JSON tree would write it.
TEST(CommandReply, ByteArraysAndOtherValuesReadBackAsTheyWereAnswered) {
  // Covers all 256 byte values in order, so numbers of one, two and three digits are read back.
  std::vector<uint8_t> every_byte(256);
  for (size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = static_cast<uint8_t>(i);
  const auto parsed = json::parse(command_reply_json(byte_array_value(every_byte)));
  EXPECT_EQ(parsed, json({{"ok", true}, {"value", every_byte}}));
  // An empty array still has to be written as an array, not as null.
  EXPECT_EQ(command_value_json(byte_array_value({})), "[]");

  const json values[] = {nullptr, json("caf\xc3\xa9 \"q\"\n"), json::array({1, "two", 3.5}), json({{"a", {{"b", false}}}})};
  // The text is compared with the dump of the whole tree, so key order, escapes and spacing must
  // match exactly.
  for (const auto& v : values) {
    EXPECT_EQ(command_reply_json(v), json({{"ok", true}, {"value", v}}).dump()) << v.dump();
  }
  // Invalid UTF-8 from a file name or a peer is replaced, never thrown on.
  EXPECT_EQ(json::parse(command_reply_json(std::unexpected(std::string("bad \xff byte")))),
            json({{"ok", false}, {"error", "bad \xef\xbf\xbd byte"}}));
}

TEST(CommandTable, NinetyNineUniqueNames) {
  std::set<std::string_view> names;
  // The set drops repeats, so in a table of kCommandCount entries one duplicate name would leave
  // it one short.
  for (auto& c : command_table()) names.insert(c.name);
  EXPECT_EQ(names.size(), kCommandCount);
  EXPECT_EQ(find_command("start_recording")->mode, CommandMode::Async);
  EXPECT_EQ(find_command("log_from_webview")->mode, CommandMode::Sync);
  // An unknown name gives a null pointer, and the case of the first letter is enough to make it
  // unknown.
  EXPECT_EQ(find_command("Start_recording"), nullptr);
}

}  // namespace
}  // namespace pexalo
