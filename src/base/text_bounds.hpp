#pragma once
// Bounds for text that came from outside (pages, services, files) on its way into a log line or
// an error text: control characters become visible escapes, so a value can never start a line of
// its own, and a cut bounds its length, so a huge value never becomes a huge line or answer.

#include <cstddef>
#include <string>
#include <string_view>

namespace pexalo {

// How much of a bad value a rejection or error text quotes.
inline constexpr std::size_t kMaxQuotedChars = 200;

// The first `max_chars` characters (UTF-8 sequences counted as one) of `text`; a cut never splits a
// UTF-8 sequence.
std::string cut_chars(std::string_view text, std::size_t max_chars);

// `text` with C0 controls, DEL and the C1 controls (U+0080 to U+009F) written as escapes ("\n",
// "\r", "\t", "\x01", "\u0085"); every other byte is kept.
std::string escape_controls(std::string_view text);

// An outside value as it may appear in a log line or an error text: at most `max_chars` of its
// characters, controls escaped, and "…" where it was cut.
std::string bounded_text(std::string_view text, std::size_t max_chars = kMaxQuotedChars);

}  // namespace pexalo
