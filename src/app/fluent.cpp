/*
 * Turns message lines into lists of literal and variable pieces, and joins those pieces with
 * arguments on request. All syntax checking happens while parsing, so formatting is only a lookup
 * and concatenation. Parsing works on views into the caller's text but stores copies, so the
 * finished resource does not depend on the source staying alive. The first bad line ends parsing,
 * and the messages read so far are dropped.
 */
#include "app/fluent.hpp"

#include <fmt/format.h>

namespace pexalo {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ident_char(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::expected<FluentResource, std::string> FluentResource::parse(std::string_view source) {
  FluentResource res;
  size_t line_no = 0;
  while (!source.empty()) {
    ++line_no;
    const size_t eol = source.find('\n');
    std::string_view line = source.substr(0, eol);
    // A last line without a newline takes the npos branch: source becomes empty, which ends the
    // loop after this line.
    source = eol == std::string_view::npos ? std::string_view{} : source.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (trim(line).empty()) continue;
    if (line.front() == '#') continue;
    auto fail = [&](std::string_view why) {
      return std::unexpected(fmt::format("line {}: {}", line_no, why));
    };
    // Tests the untrimmed line, so an indented line fails here because its first character is a
    // blank.
    if (!is_alpha(line.front())) return fail("expected a message identifier");

    size_t i = 0;
    while (i < line.size() && is_ident_char(line[i])) ++i;
    std::string id(line.substr(0, i));
    std::string_view rest = trim(line.substr(i));
    if (rest.empty() || rest.front() != '=') return fail("expected '=' after the identifier");
    std::string_view text = trim(rest.substr(1));

    // For "name =" the value stays unset: has_message then says true while format gives nullopt.
    Message message;
    if (!text.empty()) {
      std::vector<Piece> pieces;
      std::string literal;
      size_t p = 0;
      while (p < text.size()) {
        const char c = text[p];
        if (c == '}') return fail("unbalanced '}'");
        if (c != '{') {
          literal += c;
          ++p;
          continue;
        }
        // Takes the nearest '}', so a nested "{ {$a} }" yields the inner text "{$a", which the '$'
        // test below rejects.
        const size_t close = text.find('}', p);
        if (close == std::string_view::npos) return fail("unclosed placeable");
        std::string_view inner = trim(text.substr(p + 1, close - p - 1));
        if (inner.size() < 2 || inner.front() != '$' || !is_alpha(inner[1])) {
          return fail("only variable placeables are supported");
        }
        std::string_view name = inner.substr(1);
        for (char n : name) {
          if (!is_ident_char(n)) return fail("invalid variable name");
        }
        // Flushes the text before the variable and leaves literal empty for what follows: "Hi { $n
        // }!" becomes "Hi ", the variable n, then "!".
        if (!literal.empty()) pieces.push_back({false, std::exchange(literal, {})});
        pieces.push_back({true, std::string(name)});
        p = close + 1;
      }
      if (!literal.empty()) pieces.push_back({false, std::move(literal)});
      message.value = std::move(pieces);
    }
    if (!res.messages_.emplace(id, std::move(message)).second) {
      return fail(fmt::format("duplicate message identifier `{}`", id));
    }
  }
  return res;
}

bool FluentResource::has_message(std::string_view id) const { return messages_.find(id) != messages_.end(); }

std::optional<std::string> FluentResource::format(std::string_view id, const FluentArgs& args) const {
  auto it = messages_.find(id);
  if (it == messages_.end() || !it->second.value) return std::nullopt;
  std::string out;
  for (const auto& piece : *it->second.value) {
    if (!piece.variable) {
      out += piece.text;
      continue;
    }
    // The loop does not stop at a match, so when a name is given twice the last argument wins.
    const std::pair<std::string, std::string>* found = nullptr;
    for (const auto& arg : args) {
      if (arg.first == piece.text) found = &arg;
    }
    // Doubled braces are fmt escapes: an unmatched n comes out as "{$n}".
    out += found ? found->second : fmt::format("{{${}}}", piece.text);
  }
  return out;
}

}  // namespace pexalo
