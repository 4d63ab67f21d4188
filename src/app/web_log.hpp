#pragma once
// Forwarding of the pages' console lines into the native log (target "webview"): at most 20 lines
// per second of the monotonic clock pass, the count of dropped lines is reported with the next
// line that passes, every line is cut to 2000 characters without splitting a UTF-8 sequence, and
// no secret, URL query or control character reaches the log.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.hpp"

namespace pexalo {

inline constexpr size_t kWebLogMaxChars = 2000;
inline constexpr uint32_t kWebLogLinesPerSecond = 20;

// Per-second line budget. Lock-free; safe to share between threads.
class WebLogRateLimiter {
 public:
  // Counts a line seen in second `second`. True when it may pass; then `suppressed` holds the
  // number of lines dropped since the last line that passed (and that count starts over).
  bool admit(uint64_t second, uint32_t& suppressed);

 private:
  std::atomic<uint64_t> window_second_{0};
  std::atomic<uint32_t> count_{0};
  std::atomic<uint32_t> suppressed_{0};
};

// The process's limiter, used by the command.
WebLogRateLimiter& web_log_rate_limiter();

// The first `max_chars` characters (Unicode scalar values) of `message`; a cut never splits a
// UTF-8 sequence.
std::string truncate_message(std::string_view message, size_t max_chars = kWebLogMaxChars);

// Makes a page line safe to log: URLs lose their query and fragment; the values after "Token ",
// "Bearer " and "Authorization:" and of the keys user_token, auth_token and desktop_auth_token
// become "[redacted]"; control characters are written as escapes.
std::string sanitize_web_log_line(std::string_view line);

// Logs one page line: Error when `level` is exactly "error", Warn otherwise.
void log_from_webview(WebLogRateLimiter& limiter, const Clock& clock, std::string_view level,
                      std::string_view message);

}  // namespace pexalo
