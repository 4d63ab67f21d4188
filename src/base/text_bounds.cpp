/*
 * Shortens text by UTF-8 characters and makes control characters visible. bounded_text cuts first
 * and escapes afterwards, so its limit counts characters of the input and the result can be
 * longer.
 */
#include "base/text_bounds.hpp"

#include <fmt/format.h>

namespace pexalo {

std::string cut_chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each character starts at a byte that is not a continuation byte (10xxxxxx).
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // The cut falls where the first surplus character starts. With a limit of 1, "éa" is cut at
      // byte 2, after both bytes of "é"; text of exactly `max_chars` characters comes back whole.
      if (chars == max_chars) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // After a 0xC2 lead byte the second byte equals the code point: C2 85 is U+0085.
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string bounded_text(std::string_view text, std::size_t max_chars) {
  std::string cut = cut_chars(text, max_chars);
  const bool was_cut = cut.size() < text.size();
  std::string out = escape_controls(cut);
  if (was_cut) out += "…";
  return out;
}

}  // namespace pexalo
