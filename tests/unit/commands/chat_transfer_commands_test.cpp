// The chat hand-over commands: a take after a store, nothing pending, two stores before a take,
// the events of each direction, and what is refused (an unknown direction, an oversized payload).

#include "commands/chat_transfer.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "command_fixture.hpp"
#include "services/ask_panel/chat_transfer.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using testing_support::CommandFixture;

// Registers the commands once per test and keeps a cursor into the shell's event list, so that a
// test can ask what its own calls emitted. Tests must leave pending payloads to the constructor:
// it takes from both directions and drops the answers, which removes whatever an earlier test in
// the same process left behind.
class ChatTransferCommands : public CommandFixture {
 protected:
  ChatTransferCommands() {
    EXPECT_TRUE(register_chat_transfer_commands(dispatcher));
    // The hand-over is process-wide: start from nothing pending.
    for (const char* direction : {"panel-to-main", "main-to-panel"}) call("get_pending_chat_transfer", {{"direction", direction}});
    // Events recorded up to here are skipped, so the first emitted() reports only what the test
    // body caused.
    seen = shell.events().size();
  }
  CommandResult store(const std::string& direction, const std::string& payload) {
    return call("store_chat_transfer", {{"direction", direction}, {"payload", payload}});
  }
  CommandResult take(const std::string& direction) { return call("get_pending_chat_transfer", {{"direction", direction}}); }
  // The events since the last call (or since the start).
  std::vector<std::string> emitted() {
    // Each event becomes its name, a space and the payload as JSON text. A string payload is
    // therefore quoted, with its inner quotes escaped, and an event without data ends in "null".
    std::vector<std::string> out;
    const auto events = shell.events();
    for (size_t i = seen; i < events.size(); ++i) out.push_back(events[i].name + " " + events[i].payload.dump());
    // Moving the cursor makes each event show up in one call only; a second call straight after
    // returns an empty list.
    seen = events.size();
    return out;
  }

  size_t seen = 0;

  // Captures the log for the fixture's whole lifetime, so errors logged inside a command can still
  // be read after it has answered.
  ScopedLogCapture logs;
};

TEST_F(ChatTransferCommands, EachDirectionKeepsItsLatestPayloadUntilTaken) {
  EXPECT_EQ(take("panel-to-main"), json(nullptr)) << "never stored";

  EXPECT_EQ(store("panel-to-main", R"({"chatId":"a"})"), json(nullptr));
  EXPECT_EQ(emitted(), (std::vector<std::string>{R"(panel-to-main-transfer-ready "{\"chatId\":\"a\"}")",
                                                 "navigate-to-ask-pexalo null"}));
  EXPECT_EQ(take("main-to-panel"), json(nullptr)) << "directions are kept apart";
  EXPECT_EQ(take("panel-to-main"), json(R"({"chatId":"a"})"));
  EXPECT_EQ(take("panel-to-main"), json(nullptr)) << "taken twice";

  // The second store replaces "first" before anyone takes it. An empty text is still a payload, so
  // the take below answers "" and not null.
  EXPECT_EQ(store("main-to-panel", "first"), json(nullptr));
  EXPECT_EQ(store("main-to-panel", ""), json(nullptr));
  EXPECT_EQ(emitted(), (std::vector<std::string>{R"(main-to-panel-transfer-ready "first")",
                                                 R"(main-to-panel-transfer-ready "")"}))
      << "no navigation towards the panel; every store is announced";
  EXPECT_EQ(take("main-to-panel"), json(""));
}

TEST_F(ChatTransferCommands, RefusedStoresKeepNothingAndAnnounceNothing) {
  ASSERT_EQ(store("panel-to-main", "kept"), json(nullptr));
  // Moves the cursor past the events of the accepted store; otherwise the check for no events
  // further down would find them.
  emitted();
  const std::string big(kMaxChatTransferBytes + 1, 'x');
  struct Case {
    std::string direction;
    std::string payload;
    std::string error;
  };
  // Directions are compared with their case. The error quotes the direction with escapes (a
  // newline shows as \n) and cuts it: of 300 letters 200 remain, with the ellipsis after the
  // closing quote.
  const Case cases[] = {
      {"Panel-To-Main", "p", R"(Unknown chat transfer direction: "Panel-To-Main")"},
      {"", "p", R"(Unknown chat transfer direction: "")"},
      {"a b\n", "p", R"(Unknown chat transfer direction: "a b\n")"},
      {std::string(300, 'd'), "p", "Unknown chat transfer direction: \"" + std::string(200, 'd') + "\"…"},
      {"panel-to-main", big, "Chat transfer payload too large: 1048577 bytes (at most 1048576)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction.substr(0, 20));
    EXPECT_EQ(store(c.direction, c.payload), std::unexpected(c.error));
  }
  EXPECT_EQ(take("Panel-To-Main"), std::unexpected(std::string(R"(Unknown chat transfer direction: "Panel-To-Main")")));
  EXPECT_TRUE(emitted().empty());
  // The oversized store went to this same direction, so this also shows that a refusal does not
  // overwrite the earlier payload.
  EXPECT_EQ(take("panel-to-main"), json("kept"));

  // A payload of exactly the maximum length is accepted; the limit is inclusive.
  const std::string limit(kMaxChatTransferBytes, 'y');
  EXPECT_EQ(store("main-to-panel", limit), json(nullptr));
  EXPECT_EQ(take("main-to-panel"), json(limit));

  EXPECT_FALSE(call("store_chat_transfer", {{"direction", "panel-to-main"}}));
  EXPECT_FALSE(call("store_chat_transfer", {{"direction", "panel-to-main"}, {"payload", 3}}));
  EXPECT_FALSE(call("get_pending_chat_transfer"));
}

TEST_F(ChatTransferCommands, AFailedEmissionIsLoggedAndThePayloadStaysPending) {
  // The count of 2 covers both events of a store towards the main window. Two log lines are
  // expected, so the navigation is still attempted after the first emission fails.
  shell.fail("emit_all", "webview gone", 2);
  EXPECT_EQ(store("panel-to-main", "state"), json(nullptr));
  EXPECT_EQ(logs->messages(LogLevel::Error),
            (std::vector<std::string>{"[CHAT TRANSFER] Failed to emit panel-to-main-transfer-ready: webview gone",
                                      "[CHAT TRANSFER] Failed to emit navigate-to-ask-pexalo: webview gone"}));
  EXPECT_EQ(take("panel-to-main"), json("state"));
}

}  // namespace
}  // namespace pexalo
