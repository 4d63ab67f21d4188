/*
 * Parses JSON text under a nesting limit and an optional ban on repeated keys, and writes JSON for
 * use inside script source. A callback does the checking while nlohmann builds the value: it
 * throws at the first level too deep, but only notes a repeated key and lets parsing go on. The
 * two short forms fix the rule for repeated keys and reduce the error to its message.
 */
#include "base/json_util.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "base/text_bounds.hpp"

namespace pexalo {

namespace {

// Thrown from the parser callback to stop at the first level past the limit.
struct TooDeep {};

// nlohmann's message with the part of the input it quotes ("last read: '…'") bounded and its
// control characters escaped.
std::string bounded_parser_message(std::string_view what) {
  constexpr std::string_view kLastRead = "last read: '";
  const auto at = what.find(kLastRead);
  if (at == std::string_view::npos) return bounded_text(what, 2 * kMaxQuotedChars);
  const auto start = at + kLastRead.size();
  // The last apostrophe is taken as the closing one, because the quoted input may hold apostrophes
  // itself. If the opening one is the only one, `end` is `start - 1` and the whole message is
  // bounded instead.
  const auto end = what.rfind('\'');
  if (end == std::string_view::npos || end < start) return bounded_text(what, 2 * kMaxQuotedChars);
  return std::string(what.substr(0, start)) + bounded_text(what.substr(start, end - start)) +
         std::string(what.substr(end));
}

}  // namespace

std::expected<nlohmann::json, JsonParseError> parse_json_checked(std::string_view text, DuplicateKeys duplicates) {
  using json = nlohmann::json;
  std::vector<std::set<std::string>> keys;  // keys seen in each open object whose keys are checked
  std::string duplicate;
  bool have_duplicate = false;
  auto cb = [&](int depth, json::parse_event_t event, json& parsed) {
    using E = json::parse_event_t;
    switch (event) {
      // The outermost container arrives with depth 0, so depth 255 is the 256th level and still
      // passes, while depth 256 throws.
      case E::object_start:
      case E::array_start:
        // `depth` counts the containers already open around this one.
        if (static_cast<std::size_t>(depth) >= kMaxJsonDepth) throw TooDeep{};
        if (event == E::object_start &&
            (duplicates == DuplicateKeys::kRefuse || (duplicates == DuplicateKeys::kRefuseTopLevel && depth == 0))) {
          keys.emplace_back();
        }
        break;
      case E::object_end:
        // An object ends with the depth it started with. Under kRefuseTopLevel only depth 0 pushed
        // a set, so a nested end must not pop it: in {"a":{"b":1},"a":2} the inner end has depth 1
        // and the second "a" is still caught.
        if (!keys.empty() && (duplicates == DuplicateKeys::kRefuse || depth == 0)) keys.pop_back();
        break;
      case E::key:
        if (duplicates == DuplicateKeys::kAllow || have_duplicate || keys.empty()) break;
        if (duplicates == DuplicateKeys::kRefuseTopLevel && depth != 1) break;
        if (!keys.back().insert(parsed.get<std::string>()).second) {
          duplicate = parsed.get<std::string>();
          have_duplicate = true;
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    auto j = json::parse(text.begin(), text.end(), cb);
    // Reached only when the whole text parsed, so a syntax or depth error wins over a repeated
    // key.
    if (have_duplicate) {
      JsonParseError e{JsonParseError::Kind::kDuplicateKey, 0, bounded_text(duplicate), {}};
      e.message = fmt::format("duplicate field `{}`", e.key);
      return std::unexpected(std::move(e));
    }
    return j;
  } catch (const TooDeep&) {
    return std::unexpected(JsonParseError{JsonParseError::Kind::kTooDeep, 0, {},
                                          fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth)});
  } catch (const json::parse_error& e) {
    return std::unexpected(
        JsonParseError{JsonParseError::Kind::kSyntax, e.byte, {}, bounded_parser_message(e.what())});
  } catch (const json::exception& e) {
    // Errors of other kinds, such as a number too large for a double, carry no byte position. This
    // handler must follow the parse_error one, which it would otherwise hide.
    return std::unexpected(JsonParseError{JsonParseError::Kind::kSyntax, 0, {}, bounded_parser_message(e.what())});
  }
}

std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text) {
  auto parsed = parse_json_checked(text, DuplicateKeys::kRefuse);
  if (!parsed) return std::unexpected(std::move(parsed.error().message));
  return std::move(*parsed);
}

std::expected<nlohmann::json, std::string> parse_json(std::string_view text) {
  auto parsed = parse_json_checked(text, DuplicateKeys::kAllow);
  if (!parsed) return std::unexpected(std::move(parsed.error().message));
  return std::move(*parsed);
}

std::string json_for_script(const nlohmann::json& value) {
  // ASCII output turns U+2028 and U+2029 into escapes, and the replace handler substitutes invalid
  // UTF-8 where the default would throw.
  const std::string ascii = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(ascii.size() + 16);
  for (char c : ascii) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace pexalo
