/*
 * Turns console lines from the pages into bounded, redacted lines of the native log.
 * log_from_webview first asks the limiter whether the line may pass, then cuts it, runs it through
 * sanitize_web_log_line and cuts it again before logging. The sanitizer is a chain of three
 * passes, each taking the text the previous one produced: URL queries, secrets, control
 * characters. The two scanners here walk the text byte by byte and copy whatever they do not
 * recognise. The limiter's atomics are the only state kept between lines.
 */
#include "app/web_log.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>

#include "base/http_client.hpp"
#include "base/log.hpp"
#include "base/text_bounds.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kWebviewTarget = "webview";
constexpr std::string_view kRedacted = "[redacted]";

bool is_word_byte(char c) {
  // The cast is needed because std::isalnum is undefined for a negative char, which bytes of a
  // UTF-8 sequence can be.
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_';
}

// `pos` must not exceed `text.size()`, or the unsigned subtraction wraps round and the length test
// passes wrongly.
bool starts_with_ci(std::string_view text, size_t pos, std::string_view prefix) {
  if (text.size() - pos < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[pos + i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Where a URL ends: at whitespace, a control character, a quote or an angle bracket.
bool ends_url(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isspace(u) || is_control(u) || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>';
}

// Where a token value ends.
bool ends_token(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isspace(u) || is_control(u) || c == '"' || c == '\'' || c == '`' || c == ',' || c == ';' || c == '&' ||
         c == ')' || c == ']' || c == '}' || c == '<' || c == '>';
}

// Where a header value ends: it may hold blanks ("Token abc").
bool ends_header_value(char c) {
  // Blanks and tabs do not end the value here, unlike in ends_token, so a scheme word and the
  // credential after it are covered together.
  const auto u = static_cast<unsigned char>(c);
  return c == '\n' || c == '\r' || (is_control(u) && c != '\t') || c == '"' || c == '\'' || c == '`' || c == ',' ||
         c == ';' || c == '}' || c == '&';
}

std::string strip_url_queries(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kSchemes = {"https://", "http://", "wss://", "ws://"};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool matched = false;
    if (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]))) {
      for (auto scheme : kSchemes) {
        if (starts_with_ci(text, i, scheme)) {
          size_t end = i + scheme.size();
          while (end < text.size() && !ends_url(text[end])) ++end;
          out += url_without_query(text.substr(i, end - i));
          i = end;
          matched = true;
          break;
        }
      }
    }
    if (!matched) out += text[i++];
  }
  return out;
}

// At `pos`, a key followed by ":" or "=" (with optional quote and blanks around): returns the
// position where its value starts (after an opening quote), or npos.
size_t value_after_key(std::string_view text, size_t pos) {
  // `pos` is the index just past the key. In `"auth_token": "abc"` that is 11, the closing quote;
  // the scan passes the quote, colon, blank and opening quote and returns 15, the `a`. The result
  // may equal `text.size()` when no value follows.
  size_t p = pos;
  if (p < text.size() && (text[p] == '"' || text[p] == '\'')) ++p;
  while (p < text.size() && text[p] == ' ') ++p;
  if (p >= text.size() || (text[p] != ':' && text[p] != '=')) return std::string_view::npos;
  ++p;
  while (p < text.size() && text[p] == ' ') ++p;
  if (p < text.size() && (text[p] == '"' || text[p] == '\'')) ++p;
  return p;
}

std::string redact_secrets(std::string_view text) {
  static constexpr std::array<std::string_view, 2> kSchemeWords = {"Token ", "Bearer "};
  static constexpr std::array<std::string_view, 3> kKeys = {"desktop_auth_token", "user_token", "auth_token"};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Keys match only at the start of a word. That is why desktop_auth_token has its own entry in
    // kKeys: the `auth_token` inside it follows an underscore and would not match.
    const bool boundary = i == 0 || !is_word_byte(text[i - 1]);
    if (boundary) {
      // "Token xyz", "Bearer xyz"
      bool done = false;
      for (auto word : kSchemeWords) {
        if (text.compare(i, word.size(), word) == 0) {
          size_t end = i + word.size();
          while (end < text.size() && !ends_token(text[end])) ++end;
          out += word;
          // An empty value gets no marker, so a marker means that something was removed.
          if (end > i + word.size()) out += kRedacted;
          i = end;
          done = true;
          break;
        }
      }
      if (done) continue;
      // "Authorization: <value>" (also as a JSON key or a query-style pair)
      constexpr std::string_view kAuthorization = "authorization";
      // The next byte must not continue the word, so `authorization_url` is no match.
      // `Authorization: Bearer abc` becomes `Authorization: [redacted]`, scheme word included.
      if (starts_with_ci(text, i, kAuthorization) &&
          (i + kAuthorization.size() == text.size() || !is_word_byte(text[i + kAuthorization.size()]))) {
        const size_t key_end = i + kAuthorization.size();
        const size_t value = value_after_key(text, key_end);
        if (value != std::string_view::npos) {
          size_t end = value;
          while (end < text.size() && !ends_header_value(text[end])) ++end;
          out.append(text.substr(i, value - i));
          if (end > value) out += kRedacted;
          i = end;
          continue;
        }
      }
      // user_token=..., "auth_token": "...", ...
      for (auto key : kKeys) {
        if (starts_with_ci(text, i, key) && (i + key.size() == text.size() || !is_word_byte(text[i + key.size()]))) {
          const size_t value = value_after_key(text, i + key.size());
          // Without a separator this is ordinary text: `auth_token expired` is copied unchanged.
          if (value == std::string_view::npos) break;
          size_t end = value;
          while (end < text.size() && !ends_token(text[end])) ++end;
          out.append(text.substr(i, value - i));
          if (end > value) out += kRedacted;
          // The ending byte is not consumed but copied by the next round, so `user_token=abc&x=1`
          // becomes `user_token=[redacted]&x=1`.
          i = end;
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace

bool WebLogRateLimiter::admit(uint64_t second, uint32_t& suppressed) {
  // Any change of second, forwards or backwards, starts a new budget.
  if (window_second_.exchange(second) != second) count_.store(0);
  // fetch_add returns the count before this line, so values 0 to 19 pass and the 21st line, which
  // reads 20, is dropped.
  if (count_.fetch_add(1) >= kWebLogLinesPerSecond) {
    suppressed_.fetch_add(1);
    return false;
  }
  // Written only for a line that passes. If 25 lines come in one second, the first of the next
  // second reports 5.
  suppressed = suppressed_.exchange(0);
  return true;
}

WebLogRateLimiter& web_log_rate_limiter() {
  static WebLogRateLimiter limiter;
  return limiter;
}

std::string truncate_message(std::string_view message, size_t max_chars) { return cut_chars(message, max_chars); }

std::string sanitize_web_log_line(std::string_view line) {
  // Escaping comes last because the other passes look for raw line breaks and control characters
  // to find where a URL or value ends.
  return escape_controls(redact_secrets(strip_url_queries(line)));
}

void log_from_webview(WebLogRateLimiter& limiter, const Clock& clock, std::string_view level,
                      std::string_view message) {
  const auto since_epoch = clock.now().time_since_epoch();
  // A negative count would become a huge number in the unsigned cast, so it is raised to 0.
  const auto second = static_cast<uint64_t>(
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count()));
  uint32_t suppressed = 0;
  // The budget is checked before any text work, so a flood of dropped lines costs little.
  if (!limiter.admit(second, suppressed)) return;
  if (suppressed > 0) {
    // This notice does not go through the limiter and so comes on top of the 20 lines.
    log_warn(kWebviewTarget, "(rate limit: suppressed {} webview log lines)", suppressed);
  }
  // Cutting first bounds the work on huge lines; escapes can lengthen the line, so it is cut again.
  std::string line = truncate_message(sanitize_web_log_line(truncate_message(message)));
  log_message(level == "error" ? LogLevel::Error : LogLevel::Warn, kWebviewTarget, std::move(line));
}

}  // namespace pexalo
