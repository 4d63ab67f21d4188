// Values that pages pass to commands, as they reach the native log and the rejections: a value
// never starts a log line of its own, and a huge value never becomes a huge line or answer.

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "command_fixture.hpp"
#include "commands/register_all.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using testing_support::CommandFixture;

// `head`, `n` times "x", then `tail` (out of line: g++ 12 misreads the inlined concatenation).
[[gnu::noinline]] std::string with_xs(const char* head, size_t n, const char* tail) {
  return std::string(head).append(n, 'x').append(tail);
}

class PageValues : public CommandFixture {
 protected:
  void SetUp() override {
    shell.add_window("main");
    ASSERT_TRUE(register_all_commands(dispatcher));
  }
};

TEST_F(PageValues, ReachLogLinesEscapedAndRejectionsCut) {
  const std::string huge(10'000'000, 'x');
  const std::string forged = "dark\n2026-01-01 ERROR forged line";
  struct Case {
    const char* name;
    std::string command;
    json args;
    std::string expected_line;       // a log line that must appear (empty: none required)
    std::string rejection_prefix;    // the start of the rejection (empty: the call may succeed)
  };
  const Case cases[] = {
      {"theme with a newline", "set_color_theme", {{"theme", forged}},
       "Setting color theme: dark\\n2026-01-01 ERROR forged line", ""},
      {"10 MB theme", "set_color_theme", {{"theme", huge}}, with_xs("Setting color theme: ", 200, "…"), ""},
      {"10 MB nonce", "webview_liveness_pong", {{"nonce", huge}}, "",
       with_xs("invalid args `nonce` for command `webview_liveness_pong`: invalid type: string \"", 200,
               "\"…, expected u64")},
      {"10 MB command name", huge, json::object(), "", with_xs("Command ", 200, "… not found")},
      {"command name with a newline", "get_color_theme\nforged", json::object(), "",
       "Command get_color_theme\\nforged not found"},
      {"notification title with a newline", "show_notification_native", {{"title", forged}, {"appName", "Zoom"}},
       "🔔 [NOTIFICATION NATIVE] Showing notification: dark\\n2026-01-01 ERROR forged line", ""},
      {"10 MB device name", "switch_recording_devices", {{"args", {{"mic_device", huge + "\n"}}}}, "", ""},
      {"10 MB browser address", "open_browser", {{"url", "https://a.example/" + huge + "\n?q=secret"}}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture logs;
    auto r = call(c.command, c.args);
    if (!c.rejection_prefix.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().substr(0, c.rejection_prefix.size()), c.rejection_prefix) << r.error().substr(0, 400);
    }
    if (!r) {
      EXPECT_LT(r.error().size(), 600u) << r.error().substr(0, 600);
    }
    bool seen = c.expected_line.empty();
    for (const auto& record : logs.sink().records()) {
      EXPECT_EQ(record.message.find('\n'), std::string::npos) << record.message.substr(0, 200);
      EXPECT_LT(record.message.size(), 2500u) << record.message.substr(0, 200);
      EXPECT_EQ(record.message.find("secret"), std::string::npos);
      if (record.message == c.expected_line) seen = true;
    }
    EXPECT_TRUE(seen) << c.expected_line.substr(0, 300);
  }
}

}  // namespace
}  // namespace pexalo
