/*
 * Checks how log lines coming from the web view are limited, levelled, cut and cleaned before they
 * reach the program's log. Most tests drive log_from_webview with a rate limiter and a hand-moved
 * clock, then read back the captured records through webview_lines. The limiter carries its count
 * from call to call, so each test makes its own limiter, clock and capture, and the capture has to
 * exist before the first line is logged. Truncation and sanitizing are also called directly, where
 * exact strings are easier to compare.
 */
#include "app/web_log.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;

// Lines that reached the log under the "webview" target, with their levels.
std::vector<std::pair<LogLevel, std::string>> webview_lines(const ScopedLogCapture& cap) {
  std::vector<std::pair<LogLevel, std::string>> out;
  for (auto& r : cap->records()) {
    // Records from other targets are dropped, because the tests compare exact counts and indexes.
    if (r.target == "webview") out.emplace_back(r.level, r.message);
  }
  return out;
}

// Counts UTF-8 characters by skipping continuation bytes, which have the bit pattern 10xxxxxx. For
// "é", bytes C3 A9, only C3 is counted, giving 1.
size_t code_points(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// The clock stands still during the loop, so all 25 lines fall into one second: 0 to 19 pass and 5
// are held back.
TEST(WebLogTest, TwentyLinesPerSecondThenTheSuppressedCount) {
  ScopedLogCapture cap;
  ManualClock clock;
  WebLogRateLimiter limiter;
  for (int i = 0; i < 25; ++i) log_from_webview(limiter, clock, "warn", fmt::format("line {}", i));

  auto lines = webview_lines(cap);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines.front().second, "line 0");
  EXPECT_EQ(lines.back().second, "line 19");

  // Held-back lines are reported only when a later line gets through. That one call then writes
  // two records, the notice first, so 20 becomes 22.
  clock.advance(1s);
  log_from_webview(limiter, clock, "warn", "next second");
  lines = webview_lines(cap);
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[20], std::make_pair(LogLevel::Warn, std::string("(rate limit: suppressed 5 webview log lines)")));
  EXPECT_EQ(lines[21], std::make_pair(LogLevel::Warn, std::string("next second")));

  // The count starts over: the next second's first line carries no notice.
  clock.advance(1s);
  log_from_webview(limiter, clock, "warn", "third second");
  EXPECT_EQ(webview_lines(cap).size(), 23u);
}

TEST(WebLogTest, OnlyExactlyErrorLogsAtError) {
  ScopedLogCapture cap;
  ManualClock clock;
  WebLogRateLimiter limiter;
  // The level doubles as the message, so a failure names the level that was tried. Matching is
  // case-sensitive, and an empty level with an empty message still makes a record. Five lines stay
  // well below the limit of 20.
  for (const char* level : {"error", "warn", "info", "ERROR", ""}) log_from_webview(limiter, clock, level, level);
  auto lines = webview_lines(cap);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].first, LogLevel::Error);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].first, LogLevel::Warn) << lines[i].second;
}

TEST(WebLogTest, LongMultibyteLineIsCutAtTwoThousandCharactersWithoutSplittingOne) {
  // 1-, 2-, 3- and 4-byte characters in turn, 2500 in all.
  const std::array<std::string, 4> pieces = {"a", "é", "€", "😀"};
  std::string message;
  for (int i = 0; i < 2500; ++i) message += pieces[i % 4];
  ScopedLogCapture cap;
  ManualClock clock;
  WebLogRateLimiter limiter;
  log_from_webview(limiter, clock, "error", message);
  auto lines = webview_lines(cap);
  ASSERT_EQ(lines.size(), 1u);
  const std::string& logged = lines[0].second;
  // The limit counts characters, not bytes: 2000 characters are 500 rounds of the four pieces, at
  // 10 bytes a round.
  EXPECT_EQ(code_points(logged), 2000u);
  EXPECT_TRUE(message.starts_with(logged));
  // 500 rounds of 1+2+3+4 bytes: the cut falls exactly on a character boundary.
  EXPECT_EQ(logged.size(), 500u * 10u);

  // Cuts inside every kind of sequence end on a whole character.
  for (size_t max = 1; max <= 8; ++max) {
    auto cut = truncate_message(message, max);
    EXPECT_EQ(code_points(cut), max);
    EXPECT_TRUE(message.starts_with(cut));
  }
  EXPECT_EQ(truncate_message("exactly"), "exactly");
}

TEST(WebLogTest, SecretsQueriesAndControlCharactersNeverReachTheLog) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Where a secret ends depends on its surroundings: a quoted JSON value stops at the closing
  // quote, so the "X" entry survives, and a parameter stops at the ampersand, so x=1 survives.
  // URLs lose their query and fragment whole, whatever the parameters are called.
  const std::vector<Case> cases = {
      {"GET https://api.example/x/?user=1&token=abc#top failed", "GET https://api.example/x/ failed"},
      {"ws://host:8/live?ticket=9 closed", "ws://host:8/live closed"},
      {"Authorization: Token abc123", "Authorization: [redacted]"},
      {R"(headers {"Authorization":"Bearer eyJhbGc.x.y","X":"1"})", R"(headers {"Authorization":"[redacted]","X":"1"})"},
      {"sending Bearer eyJ.abc.def now", "sending Bearer [redacted] now"},
      {"retry with Token 0123abcd, then stop", "retry with Token [redacted], then stop"},
      {"user_token=abc&x=1", "user_token=[redacted]&x=1"},
      {R"({"auth_token": "s3cr3t", "desktop_auth_token":"t2"})",
       R"({"auth_token": "[redacted]", "desktop_auth_token":"[redacted]"})"},
      {"line1\nline2\tend\x1b[31m\x7f", "line1\\nline2\\tend\\x1b[31m\\x7f"},
      {"C1 \xc2\x85 here", "C1 \\u0085 here"},
      // Words that only look like keys stay as they are.
      {"my_user_token_count=3 and the token expired", "my_user_token_count=3 and the token expired"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_web_log_line(c.in), c.out) << c.in;

  // Through the forwarder, and escapes never make a line longer than 2000 characters.
  ScopedLogCapture cap;
  ManualClock clock;
  WebLogRateLimiter limiter;
  log_from_webview(limiter, clock, "warn", "fetch https://h/p?code=1 with Authorization: Bearer x");
  // Each newline becomes two characters when escaped, so 2000 of them grow to 4000. A cut made
  // only before escaping would let all 4000 through.
  log_from_webview(limiter, clock, "warn", std::string(2000, '\n'));
  auto lines = webview_lines(cap);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].second, "fetch https://h/p with Authorization: [redacted]");
  EXPECT_EQ(lines[1].second.size(), 2000u);
}

}  // namespace
}  // namespace pexalo
